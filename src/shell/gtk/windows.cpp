#include "shell/gtk/gtk_shell_impl.hpp"

#include "config/shared_names.hpp"
#include "shell/gtk/page_scripts.hpp"

#include <gdk/gdkx.h>

#include <cmath>

// The windows: one GtkWindow holding one web view per label, built, shown, placed
// and sized here, and what the window system tells each of them.
namespace shell::gtk {

// Window managers may place a newly mapped window by their own policy and
// ignore the position asked for before mapping, and then make it full screen
// on the wrong monitor. Once mapped, move it where it belongs and only then
// go full screen there.
gboolean GtkShell::Impl::on_map_event(GtkWidget*, GdkEvent*, gpointer data)
{
    auto* w = static_cast<Window*>(data);
    w->placed = true;
    if (w->requested_position)
        gtk_window_move(w->window, w->requested_position->first, w->requested_position->second);
    if (w->fullscreen_pending) {
        w->fullscreen_pending = false;
        auto* impl = static_cast<Impl*>(g_object_get_data(G_OBJECT(w->window), "orvalen-impl"));
        impl->fullscreen_on_own_monitor(w);
    }
    return FALSE;
}

gboolean GtkShell::Impl::on_unmap_event(GtkWidget*, GdkEvent*, gpointer data)
{
    static_cast<Window*>(data)->placed = false;
    return FALSE;
}

namespace {

// How long a window being shown may wait for its page's frame: a page that
// never draws must not keep the window off the screen.
constexpr guint REVEAL_FALLBACK_MS = 250;

// The second animation frame runs only once the first one has been drawn and
// handed to this process, ahead of this answer on the same connection.
constexpr const char* TWO_FRAMES = "await new Promise(r => requestAnimationFrame(() => requestAnimationFrame(r))); return true;";

struct RevealTicket {
    GtkShell::Impl* impl;
    std::string label;
    uint64_t reveal;
};

}

// A window shown again puts on screen, at once, the last frame its view drew
// before it was hidden (or nothing, painted black), because the page draws
// nothing while hidden; its new content follows 20–50 ms later. Here the X
// server paints nothing where the window appears and GTK draws nothing into it
// until the page has drawn a frame in the mapped view: the monitor keeps what
// it showed until the new content replaces it in one piece.
void GtkShell::Impl::show_when_painted(Window* w)
{
    GtkWidget* widget = GTK_WIDGET(w->window);
    gtk_widget_realize(widget);
    GdkWindow* gdk_window = gtk_widget_get_window(widget);
    if (!gdk_window || !GDK_IS_X11_WINDOW(gdk_window)) {
        gtk_widget_show(widget);
        return;
    }
    XSetWindowBackgroundPixmap(GDK_WINDOW_XDISPLAY(gdk_window), GDK_WINDOW_XID(gdk_window), None);
    if (w->reveal == 0)
        gdk_window_freeze_updates(gdk_window);
    w->reveal = ++last_reveal;
    gtk_widget_show(widget);

    webkit_web_view_call_async_javascript_function(w->view, TWO_FRAMES, -1, nullptr, nullptr, nullptr, nullptr,
        [](GObject* view, GAsyncResult* result, gpointer data) {
            std::unique_ptr<RevealTicket> ticket(static_cast<RevealTicket*>(data));
            GError* error = nullptr;
            if (JSCValue* value = webkit_web_view_call_async_javascript_function_finish(WEBKIT_WEB_VIEW(view), result, &error))
                g_object_unref(value);
            g_clear_error(&error); // a page that cannot answer is shown by the fallback
            ticket->impl->end_reveal(ticket->label, ticket->reveal);
        },
        new RevealTicket { this, w->label, w->reveal });
    g_timeout_add_full(G_PRIORITY_DEFAULT, REVEAL_FALLBACK_MS,
        [](gpointer data) -> gboolean {
            auto* ticket = static_cast<RevealTicket*>(data);
            ticket->impl->end_reveal(ticket->label, ticket->reveal);
            return G_SOURCE_REMOVE;
        },
        new RevealTicket { this, w->label, w->reveal }, [](gpointer data) { delete static_cast<RevealTicket*>(data); });
}

void GtkShell::Impl::end_reveal(const std::string& label, uint64_t reveal)
{
    Window* w = find(label);
    if (!w || w->reveal != reveal)
        return;
    w->reveal = 0;
    if (GdkWindow* gdk_window = gtk_widget_get_window(GTK_WIDGET(w->window))) {
        gdk_window_thaw_updates(gdk_window);
        gdk_window_invalidate_rect(gdk_window, nullptr, TRUE);
    }
}

void GtkShell::Impl::fullscreen_on_own_monitor(Window* w)
{
    GdkDisplay* display = gtk_widget_get_display(GTK_WIDGET(w->window));
    int index = -1;
    // The monitor of the place asked for last, not of the place the window
    // had: a window moved to its monitor's new rectangle (or put there by the
    // window manager when a monitor went) is not there yet when it asks for
    // full screen, and full screen moves it onto the monitor chosen here.
    GdkMonitor* monitor = w->requested_position
        ? gdk_display_get_monitor_at_point(display, w->requested_position->first, w->requested_position->second)
        : monitor_of(w);
    if (monitor)
        index = monitor_index(display, monitor);
    if (index >= 0)
        gtk_window_fullscreen_on_monitor(w->window, gtk_widget_get_screen(GTK_WIDGET(w->window)), index);
    else
        gtk_window_fullscreen(w->window);
}

gboolean GtkShell::Impl::on_window_state(GtkWidget*, GdkEventWindowState* event, gpointer data)
{
    static_cast<Window*>(data)->state = event->new_window_state;
    return FALSE;
}

gboolean GtkShell::Impl::on_delete(GtkWidget*, GdkEvent*, gpointer data)
{
    auto* w = static_cast<Window*>(data);
    auto handlers = w->on_close;
    for (auto& handler : handlers)
        handler();
    return FALSE; // a close request is never held back
}

void GtkShell::Impl::on_destroy(GtkWidget* widget, gpointer data)
{
    auto* w = static_cast<Window*>(data);
    auto* impl = static_cast<Impl*>(g_object_get_data(G_OBJECT(widget), "orvalen-impl"));
    impl->window_gone(w->label);
}

void GtkShell::Impl::window_gone(const std::string& label)
{
    auto it = windows.find(label);
    if (it == windows.end())
        return;
    std::unique_ptr<Window> w = std::move(it->second);
    windows.erase(it);
    {
        std::lock_guard lock(open_mutex);
        open_labels.erase(label);
    }
    g_signal_handlers_disconnect_by_data(w->content.get(), w.get());
    g_signal_handlers_disconnect_by_data(w->window, w.get());
    for (auto& handler : w->on_destroyed)
        handler();
    // The program ends with its main window, whatever the other windows do.
    if (label == config::MAIN_WINDOW_LABEL || windows.empty())
        self.exit(0);
}

bool GtkShell::has_window(const std::string& label)
{
    return m_impl->find(label) != nullptr;
}

std::vector<std::string> GtkShell::window_labels()
{
    std::vector<std::string> labels;
    for (auto& [label, w] : m_impl->windows)
        labels.push_back(label);
    return labels;
}

VoidResult GtkShell::create_window(const WindowOptions& options)
{
    if (options.label.empty())
        return make_error("Erro ao criar janela: rótulo vazio");
    if (m_impl->find(options.label))
        return make_error("Erro ao criar janela: já existe uma janela com o rótulo " + options.label);
    std::string url = TRY(app_page_url(options.url));

    auto w = std::make_unique<Window>();
    w->label = options.label;
    WebKitWebContext* web_context = m_impl->context();

    w->content.reset(webkit_user_content_manager_new());
    std::string bootstrap = bootstrap_script(options.label);
    std::vector<const char*> sources { bootstrap.c_str(), LINK_OPENER_SCRIPT.data() };
    for (const auto& extra : m_impl->page_scripts)
        sources.push_back(extra.c_str());
    for (const char* source : sources) {
        WebKitUserScript* script = webkit_user_script_new(source, WEBKIT_USER_CONTENT_INJECT_TOP_FRAME,
            WEBKIT_USER_SCRIPT_INJECT_AT_DOCUMENT_START, nullptr, nullptr);
        webkit_user_content_manager_add_script(w->content.get(), script);
        webkit_user_script_unref(script);
    }
    webkit_user_content_manager_register_script_message_handler_with_reply(w->content.get(), HANDLER_NAME, nullptr);

    // The views show only the program's own pages. Song audio starts from the
    // operator's click but plays only once the cached file has been looked up
    // and loaded, after the click's gesture has lapsed, which the default policy
    // (sound only within a gesture) refuses.
    WebKitWebsitePolicies* policies = webkit_website_policies_new_with_policies("autoplay", WEBKIT_AUTOPLAY_ALLOW, nullptr);
    w->view = WEBKIT_WEB_VIEW(g_object_new(WEBKIT_TYPE_WEB_VIEW,
        "web-context", web_context,
        "user-content-manager", w->content.get(),
        "website-policies", policies,
        nullptr));
    g_object_unref(policies);
    WebKitSettings* settings = webkit_web_view_get_settings(w->view);
    webkit_settings_set_enable_developer_extras(settings, FALSE);
    webkit_settings_set_javascript_can_open_windows_automatically(settings, FALSE);
    // Pages never navigate away, so a back-forward cache would only hold memory.
    webkit_settings_set_enable_page_cache(settings, FALSE);
    webkit_settings_set_hardware_acceleration_policy(settings, m_impl->acceleration);

    w->window = GTK_WINDOW(gtk_window_new(GTK_WINDOW_TOPLEVEL));
    g_object_set_data(G_OBJECT(w->window), "orvalen-impl", m_impl.get());
    if (options.label == config::PROJECTION_WINDOW_LABEL) {
        // Until the view's first frame the window's own background shows: on the
        // projector that is black, never the theme's light grey.
        GtkCssProvider* css = gtk_css_provider_new();
        gtk_css_provider_load_from_data(css, "window { background-color: #000000; }", -1, nullptr);
        gtk_style_context_add_provider(gtk_widget_get_style_context(GTK_WIDGET(w->window)), GTK_STYLE_PROVIDER(css),
            GTK_STYLE_PROVIDER_PRIORITY_APPLICATION);
        g_object_unref(css);
    }
    gtk_window_set_title(w->window, options.title.c_str());
    int width = options.width ? static_cast<int>(std::lround(*options.width)) : 800;
    int height = options.height ? static_cast<int>(std::lround(*options.height)) : 600;
    gtk_window_set_default_size(w->window, std::max(width, 1), std::max(height, 1));
    if (!options.resizable)
        gtk_widget_set_size_request(GTK_WIDGET(w->view), std::max(width, 1), std::max(height, 1));
    gtk_window_set_resizable(w->window, options.resizable);
    gtk_window_set_decorated(w->window, options.decorations);
    gtk_window_set_keep_above(w->window, options.always_on_top);
    gtk_window_set_skip_taskbar_hint(w->window, options.skip_taskbar);
    gtk_window_set_focus_on_map(w->window, options.focus);
    gtk_window_set_accept_focus(w->window, TRUE);
    if (options.x && options.y) {
        int x = static_cast<int>(std::lround(*options.x));
        int y = static_cast<int>(std::lround(*options.y));
        w->requested_position = std::pair { x, y };
        gtk_window_move(w->window, x, y);
    } else if (options.center) {
        gtk_window_set_position(w->window, GTK_WIN_POS_CENTER);
    }
    gtk_container_add(GTK_CONTAINER(w->window), GTK_WIDGET(w->view));
    gtk_widget_show(GTK_WIDGET(w->view));

    Window* raw = w.get();
    g_signal_connect(w->content.get(), "script-message-with-reply-received::orvalen", G_CALLBACK(Impl::on_script_message), raw);
    g_signal_connect(w->view, "decide-policy", G_CALLBACK(Impl::on_decide_policy), raw);
    g_signal_connect(w->view, "create", G_CALLBACK(Impl::on_create), raw);
    g_signal_connect(w->view, "web-process-terminated", G_CALLBACK(Impl::on_web_process_terminated), raw);
    g_signal_connect(w->window, "window-state-event", G_CALLBACK(Impl::on_window_state), raw);
    g_signal_connect(w->window, "map-event", G_CALLBACK(Impl::on_map_event), raw);
    g_signal_connect(w->window, "unmap-event", G_CALLBACK(Impl::on_unmap_event), raw);
    g_signal_connect(w->window, "delete-event", G_CALLBACK(Impl::on_delete), raw);
    g_signal_connect(w->window, "destroy", G_CALLBACK(Impl::on_destroy), raw);
    m_impl->windows.emplace(options.label, std::move(w));
    {
        std::lock_guard lock(m_impl->open_mutex);
        m_impl->open_labels.insert(options.label);
    }

    webkit_web_view_load_uri(raw->view, url.c_str());
    if (options.fullscreen)
        (void)set_fullscreen(options.label, true);
    if (options.visible) {
        gtk_widget_show(GTK_WIDGET(raw->window));
        if (options.focus)
            (void)set_focus(options.label);
    }
    return {};
}

VoidResult GtkShell::show(const std::string& label)
{
    Window* w = TRY(m_impl->require(label));
    if (!gtk_widget_get_visible(GTK_WIDGET(w->window)))
        m_impl->show_when_painted(w);
    return {};
}

VoidResult GtkShell::hide(const std::string& label)
{
    Window* w = TRY(m_impl->require(label));
    gtk_widget_hide(GTK_WIDGET(w->window));
    return {};
}

VoidResult GtkShell::close(const std::string& label)
{
    Window* w = TRY(m_impl->require(label));
    gtk_window_close(w->window);
    return {};
}

VoidResult GtkShell::destroy(const std::string& label)
{
    Window* w = TRY(m_impl->require(label));
    gtk_widget_destroy(GTK_WIDGET(w->window));
    return {};
}

VoidResult GtkShell::set_fullscreen(const std::string& label, bool on)
{
    Window* w = TRY(m_impl->require(label));
    if (!on) {
        w->fullscreen_pending = false;
        gtk_window_unfullscreen(w->window);
        return {};
    }
    if (!w->placed && w->requested_position) {
        w->fullscreen_pending = true;
        return {};
    }
    m_impl->fullscreen_on_own_monitor(w);
    return {};
}

VoidResult GtkShell::set_always_on_top(const std::string& label, bool on)
{
    Window* w = TRY(m_impl->require(label));
    gtk_window_set_keep_above(w->window, on);
    return {};
}

VoidResult GtkShell::set_focus(const std::string& label)
{
    Window* w = TRY(m_impl->require(label));
    GdkWindow* gdk_window = gtk_widget_get_window(GTK_WIDGET(w->window));
    // Window managers refuse focus requests stamped with an old time; the X
    // server's current time counts as a fresh user action.
    if (gdk_window && GDK_IS_X11_WINDOW(gdk_window))
        gtk_window_present_with_time(w->window, gdk_x11_get_server_time(gdk_window));
    else
        gtk_window_present(w->window);
    return {};
}

VoidResult GtkShell::unminimize(const std::string& label)
{
    Window* w = TRY(m_impl->require(label));
    gtk_window_deiconify(w->window);
    return {};
}

VoidResult GtkShell::set_size(const std::string& label, double width, double height)
{
    Window* w = TRY(m_impl->require(label));
    int wi = std::max(1, static_cast<int>(std::lround(width)));
    int he = std::max(1, static_cast<int>(std::lround(height)));
    if (!gtk_window_get_resizable(w->window))
        gtk_widget_set_size_request(GTK_WIDGET(w->view), wi, he);
    gtk_window_resize(w->window, wi, he);
    return {};
}

VoidResult GtkShell::set_position(const std::string& label, double x, double y)
{
    Window* w = TRY(m_impl->require(label));
    int xi = static_cast<int>(std::lround(x));
    int yi = static_cast<int>(std::lround(y));
    w->requested_position = std::pair { xi, yi };
    gtk_window_move(w->window, xi, yi);
    return {};
}

VoidResult GtkShell::center(const std::string& label)
{
    Window* w = TRY(m_impl->require(label));
    GdkMonitor* monitor = m_impl->monitor_of(w);
    if (!monitor)
        monitor = gdk_display_get_primary_monitor(gtk_widget_get_display(GTK_WIDGET(w->window)));
    if (!monitor) {
        gtk_window_set_position(w->window, GTK_WIN_POS_CENTER);
        return {};
    }
    GdkRectangle area {};
    gdk_monitor_get_workarea(monitor, &area);
    int width = 0, height = 0;
    gtk_window_get_size(w->window, &width, &height);
    int x = area.x + (area.width - width) / 2;
    int y = area.y + (area.height - height) / 2;
    w->requested_position = std::pair { x, y };
    gtk_window_move(w->window, x, y);
    return {};
}

VoidResult GtkShell::set_icon(const std::string& label, const Icon& icon)
{
    Window* w = TRY(m_impl->require(label));
    if (icon.width == 0 || icon.height == 0 || icon.rgba.size() != static_cast<size_t>(icon.width) * icon.height * 4)
        return make_error("Erro ao definir ícone: dimensões não conferem com os pixels");
    GBytes* bytes = g_bytes_new(icon.rgba.data(), icon.rgba.size());
    GObjectPtr<GdkPixbuf> pixbuf(gdk_pixbuf_new_from_bytes(bytes, GDK_COLORSPACE_RGB, TRUE, 8,
        static_cast<int>(icon.width), static_cast<int>(icon.height), static_cast<int>(icon.width * 4)));
    g_bytes_unref(bytes);
    gtk_window_set_icon(w->window, pixbuf.get());
    return {};
}

Result<bool> GtkShell::is_visible(const std::string& label)
{
    Window* w = TRY(m_impl->require(label));
    return static_cast<bool>(gtk_widget_get_visible(GTK_WIDGET(w->window)));
}

Result<Position> GtkShell::outer_position(const std::string& label)
{
    Window* w = TRY(m_impl->require(label));
    int x = 0, y = 0;
    GdkWindow* gdk_window = gtk_widget_get_window(GTK_WIDGET(w->window));
    if (gdk_window && w->placed) {
        // The frame's corner as the window manager placed it.
        GdkRectangle frame {};
        gdk_window_get_frame_extents(gdk_window, &frame);
        x = frame.x;
        y = frame.y;
    } else if (w->requested_position) {
        std::tie(x, y) = *w->requested_position;
    } else {
        gtk_window_get_position(w->window, &x, &y);
    }
    int scale = m_impl->scale_of(w);
    return Position { x * scale, y * scale };
}

Result<shell::WindowState> GtkShell::window_state(const std::string& label)
{
    Window* w = TRY(m_impl->require(label));
    return shell::WindowState { (w->state & GDK_WINDOW_STATE_FULLSCREEN) != 0, (w->state & GDK_WINDOW_STATE_ABOVE) != 0 };
}

Result<Size> GtkShell::inner_size(const std::string& label)
{
    Window* w = TRY(m_impl->require(label));
    int width = 0, height = 0;
    gtk_window_get_size(w->window, &width, &height);
    int scale = m_impl->scale_of(w);
    return Size { static_cast<uint32_t>(width * scale), static_cast<uint32_t>(height * scale) };
}

void GtkShell::on_window_destroyed(const std::string& label, std::function<void()> handler)
{
    if (auto* w = m_impl->find(label))
        w->on_destroyed.push_back(std::move(handler));
}

void GtkShell::on_close_requested(const std::string& label, std::function<void()> handler)
{
    if (auto* w = m_impl->find(label))
        w->on_close.push_back(std::move(handler));
}

void GtkShell::on_page_reloaded(const std::string& label, std::function<void()> handler)
{
    if (auto* w = m_impl->find(label))
        w->on_reloaded.push_back(std::move(handler));
}

std::vector<GtkShell::WindowState> GtkShell::window_states()
{
    std::vector<WindowState> list;
    for (auto& [label, w] : m_impl->windows) {
        WindowState s;
        s.label = label;
        s.title = gtk_window_get_title(w->window) ? gtk_window_get_title(w->window) : "";
        s.uri = webkit_web_view_get_uri(w->view) ? webkit_web_view_get_uri(w->view) : "";
        s.visible = gtk_widget_get_visible(GTK_WIDGET(w->window));
        s.fullscreen = (w->state & GDK_WINDOW_STATE_FULLSCREEN) != 0;
        s.above = (w->state & GDK_WINDOW_STATE_ABOVE) != 0;
        s.minimized = (w->state & GDK_WINDOW_STATE_ICONIFIED) != 0;
        s.focused = gtk_window_is_active(w->window);
        s.decorated = gtk_window_get_decorated(w->window);
        if (auto position = outer_position(label))
            s.position = *position;
        if (auto size = inner_size(label))
            s.size = *size;
        list.push_back(std::move(s));
    }
    return list;
}

}
