#include "shell/gtk/gtk_shell.hpp"

#include "config/app_config.hpp"
#include "config/shared_names.hpp"
#include "diag/appimage.hpp"
#include "shell/builtins.hpp"
#include "shell/gtk/glib_ptr.hpp"
#include "shell/gtk/gpu_probe.hpp"
#include "shell/gtk/page_scripts.hpp"
#include "shell/gtk/schemes.hpp"
#include "util/paths.hpp"

#include <gdk/gdkx.h>
#include <gtk/gtk.h>
#include <jsc/jsc.h>
#include <webkit2/webkit2.h>

#include <unistd.h>

#include <cerrno>
#include <cmath>
#include <cstring>
#include <cstdio>
#include <cstdlib>
#include <deque>
#include <map>
#include <mutex>
#include <set>
#include <thread>

namespace shell::gtk {

namespace {

constexpr const char* HANDLER_NAME = "orvalen";

std::string not_found(const std::string& label)
{
    return "janela não encontrada: " + label;
}

std::string dump(const json& value)
{
    return value.dump(-1, ' ', false, json::error_handler_t::replace);
}

bool is_app_page(const char* uri)
{
    return uri && std::string_view(uri).starts_with(std::string(APP_ORIGIN) + "/");
}

}

struct Window {
    std::string label;
    GtkWindow* window { nullptr }; // owned by GTK until destroyed
    WebKitWebView* view { nullptr };
    GObjectPtr<WebKitUserContentManager> content;
    GdkWindowState state {};
    std::optional<std::pair<int, int>> requested_position; // logical, for windows not mapped yet
    // Full screen asked for before the window was mapped: applied once the window
    // manager has mapped it where it was asked to stand.
    bool fullscreen_pending { false };
    // The window manager has mapped the window, so it stands where it was put.
    // GTK calls a window mapped as soon as it asks for the map; until the map
    // notice arrives a reparenting window manager may hold it in a frame not yet
    // placed (at 0,0), and reading its position or monitor then gives the first
    // monitor.
    bool placed { false };
    std::vector<std::function<void()>> on_destroyed;
    std::vector<std::function<void()>> on_close;
};

// One page call waiting for its answer. The WebKit objects are touched only on
// the main thread.
struct PendingReply {
    WebKitScriptMessageReply* reply { nullptr };
    GObjectPtr<JSCContext> context;
    bool answered { false };
};

struct QueuedEvent {
    std::optional<std::string> target; // nothing: every window and the native listeners
    std::string event;
    json payload;
    std::string source;
};

struct GtkShell::Impl : BuiltinPlatform {
    GtkShell& self;
    AppPaths paths;
    std::thread::id main_thread { std::this_thread::get_id() };
    SchemeContext scheme_context;
    GObjectPtr<WebKitWebContext> web_context;
    WebKitHardwareAccelerationPolicy acceleration { WEBKIT_HARDWARE_ACCELERATION_POLICY_NEVER };
    std::map<std::string, std::unique_ptr<Window>> windows;
    // What other threads may ask about the windows: which labels are open and
    // whether the loop is ending (queued events then reach no page).
    std::mutex open_mutex;
    std::set<std::string> open_labels;
    bool closing { false };
    std::map<ListenerId, std::pair<std::string, EventHandler>> listeners;
    ListenerId next_listener { 1 };
    CommandHandler command_handler;
    std::function<void()> before_restart;
    Builtins builtins;
    std::optional<int> exit_code;
    bool loop_running { false };
    std::vector<std::string> page_scripts;
    bool fatal_dialogs { true };

    std::mutex event_mutex;
    std::deque<QueuedEvent> events;
    bool drain_scheduled { false };

    Impl(GtkShell& shell, AppPaths app_paths)
        : self(shell)
        , paths(std::move(app_paths))
        , builtins(shell, *this, paths)
    {
        scheme_context.paths = paths.canonical();
        scheme_context.label_of = [this](WebKitWebView* view) -> std::optional<std::string> {
            if (auto* w = find_by_view(view))
                return w->label;
            return std::nullopt;
        };
        builtins.set_event_sinks(
            [this](const std::string& source, const std::string& event, const json& payload) {
                enqueue({ std::nullopt, event, payload, source });
            },
            [this](const std::string& source, const std::string& target, const std::string& event, const json& payload) {
                enqueue({ target, event, payload, source });
            });
    }

    bool on_main_thread() const { return std::this_thread::get_id() == main_thread; }

    Window* find(const std::string& label)
    {
        auto it = windows.find(label);
        return it == windows.end() ? nullptr : it->second.get();
    }

    Window* find_by_view(WebKitWebView* view)
    {
        for (auto& [label, w] : windows) {
            if (w->view == view)
                return w.get();
        }
        return nullptr;
    }

    Result<Window*> require(const std::string& label)
    {
        if (auto* w = find(label))
            return w;
        return make_error(not_found(label));
    }

    // --- web context, created with the first view ---

    WebKitWebContext* context()
    {
        if (web_context)
            return web_context.get();
        std::string data = paths.applocaldata.string();
        std::string cache = (paths.appcache / "webkit").string();
        GObjectPtr<WebKitWebsiteDataManager> manager(webkit_website_data_manager_new(
            "base-data-directory", data.c_str(), "base-cache-directory", cache.c_str(), nullptr));
        web_context.reset(webkit_web_context_new_with_website_data_manager(manager.get()));
        // Every page comes from the program itself: nothing is worth caching
        // between loads, and the caches of a browser only cost memory.
        webkit_web_context_set_cache_model(web_context.get(), WEBKIT_CACHE_MODEL_DOCUMENT_VIEWER);
        register_schemes(web_context.get(), &scheme_context);
        choose_painting();
        return web_context.get();
    }

    // Composited layers drawn through GL cost each web process a large share of
    // its memory and, when the only GL is the CPU fallback, paint slower than the
    // software path; with a GPU they paint through it. Decided once, for every view.
    void choose_painting()
    {
        const char* value = std::getenv(ACCELERATION_VARIABLE);
        std::optional<std::string_view> override_value;
        if (value)
            override_value = value;
        // The look at the machine is skipped when the override decides alone.
        bool decided = override_value && (*override_value == "never" || *override_value == "always");
        AccelerationChoice choice = choose_acceleration(override_value, decided ? GpuKind::Absent : probe_gpu());
        acceleration = choice.acceleration == Acceleration::Hardware ? WEBKIT_HARDWARE_ACCELERATION_POLICY_ALWAYS
                                                                     : WEBKIT_HARDWARE_ACCELERATION_POLICY_NEVER;
        std::fprintf(stderr, "[shell] pintura %s: %s\n",
            choice.acceleration == Acceleration::Hardware ? "pela GPU" : "em software", choice.reason.c_str());
    }

    // --- events ---

    void enqueue(QueuedEvent event)
    {
        bool schedule = false;
        {
            std::lock_guard lock(event_mutex);
            events.push_back(std::move(event));
            schedule = !drain_scheduled;
            drain_scheduled = true;
        }
        if (schedule)
            self.post([this] { drain_events(); });
    }

    void drain_events()
    {
        std::deque<QueuedEvent> batch;
        {
            std::lock_guard lock(event_mutex);
            batch.swap(events);
            drain_scheduled = false;
        }
        for (auto& e : batch)
            deliver(e);
    }

    void deliver(const QueuedEvent& e)
    {
        json message { { "event", e.event }, { "payload", e.payload }, { "source", e.source.empty() ? json(nullptr) : json(e.source) } };
        std::string text = dump(message);
        if (e.target) {
            if (auto* w = find(*e.target))
                send_event(w, text);
            return;
        }
        std::vector<EventHandler> handlers;
        for (auto& [id, entry] : listeners) {
            if (entry.first == e.event)
                handlers.push_back(entry.second);
        }
        for (auto& handler : handlers) {
            try {
                handler(e.payload);
            } catch (const std::exception& ex) {
                std::fprintf(stderr, "[shell] listener de %s falhou: %s\n", e.event.c_str(), ex.what());
            }
        }
        for (auto& [label, w] : windows)
            send_event(w.get(), text);
    }

    // The script is the same for every event and the message travels as its
    // argument: with the message inside, every event (a clock slide a second,
    // to every window) was new source text for each page to compile and for its
    // code cache to keep.
    static void send_event(Window* w, const std::string& message)
    {
        static constexpr std::string_view BODY = "window.__ORVALEN_EVENT__ && window.__ORVALEN_EVENT__(JSON.parse(message));";
        GVariantBuilder arguments;
        g_variant_builder_init(&arguments, G_VARIANT_TYPE("a{sv}"));
        g_variant_builder_add(&arguments, "{sv}", "message", g_variant_new_string(message.c_str()));
        webkit_web_view_call_async_javascript_function(w->view, BODY.data(), static_cast<gssize>(BODY.size()),
            g_variant_builder_end(&arguments), nullptr, nullptr, nullptr, nullptr, nullptr);
    }

    // --- command bridge ---

    void answer(const std::shared_ptr<PendingReply>& pending, Result<json> result)
    {
        if (pending->answered)
            return;
        pending->answered = true;
        if (result) {
            std::string text = dump(*result);
            JSCValue* value = jsc_value_new_string(pending->context.get(), text.c_str());
            webkit_script_message_reply_return_value(pending->reply, value);
            g_object_unref(value);
        } else {
            webkit_script_message_reply_return_error_message(pending->reply, result.error().c_str());
        }
        webkit_script_message_reply_unref(pending->reply);
        pending->reply = nullptr;
    }

    std::function<void(Result<json>)> answer_fn(std::shared_ptr<PendingReply> pending)
    {
        return [this, pending = std::move(pending)](Result<json> result) mutable {
            if (on_main_thread()) {
                answer(pending, std::move(result));
                return;
            }
            self.post([this, pending, result = std::move(result)]() mutable { answer(pending, std::move(result)); });
        };
    }

    void on_message(Window* w, JSCValue* value, WebKitScriptMessageReply* reply)
    {
        auto pending = std::make_shared<PendingReply>();
        pending->reply = webkit_script_message_reply_ref(reply);
        pending->context = ref_object(jsc_value_get_context(value));
        auto done = answer_fn(pending);

        json message;
        if (jsc_value_is_string(value)) {
            GCharPtr text(jsc_value_to_string(value));
            message = json::parse(text.get(), nullptr, false);
        }
        if (!message.is_object() || !message.contains("cmd") || !message["cmd"].is_string()) {
            done(make_error("Mensagem inválida: esperado {cmd, args}"));
            return;
        }
        std::string cmd = message["cmd"].get<std::string>();
        json args = message.contains("args") ? message["args"] : json::object();
        bool local = is_app_page(webkit_web_view_get_uri(w->view));

        if (Builtins::is_builtin(cmd)) {
            builtins.call(cmd, args, w->label, local ? permissions::Origin::Local : permissions::Origin::Remote, std::move(done));
            return;
        }
        if (!local) {
            done(make_error("Command " + cmd + " not allowed from this origin"));
            return;
        }
        if (!command_handler) {
            done(make_error("Command " + cmd + " not found"));
            return;
        }
        command_handler(w->label, cmd, args, std::move(done));
    }

    // --- window signals ---

    static gboolean on_script_message(WebKitUserContentManager*, JSCValue* value, WebKitScriptMessageReply* reply, gpointer data)
    {
        auto* w = static_cast<Window*>(data);
        auto* impl = static_cast<Impl*>(g_object_get_data(G_OBJECT(w->window), "orvalen-impl"));
        impl->on_message(w, value, reply);
        return TRUE;
    }

    static gboolean on_decide_policy(WebKitWebView*, WebKitPolicyDecision* decision, WebKitPolicyDecisionType type, gpointer)
    {
        if (type == WEBKIT_POLICY_DECISION_TYPE_RESPONSE) {
            auto* response = WEBKIT_RESPONSE_POLICY_DECISION(decision);
            if (!webkit_response_policy_decision_is_mime_type_supported(response))
                webkit_policy_decision_ignore(decision); // never start a download
            else
                webkit_policy_decision_use(decision);
            return TRUE;
        }
        if (type == WEBKIT_POLICY_DECISION_TYPE_NEW_WINDOW_ACTION) {
            webkit_policy_decision_ignore(decision);
            return TRUE;
        }
        auto* navigation = WEBKIT_NAVIGATION_POLICY_DECISION(decision);
        WebKitNavigationAction* action = webkit_navigation_policy_decision_get_navigation_action(navigation);
        const char* uri = webkit_uri_request_get_uri(webkit_navigation_action_get_request(action));
        // The views show only the program's own pages: a dropped file or a foreign
        // link must not replace the console with something that could call commands.
        if (is_app_page(uri) || (uri && std::string_view(uri) == "about:blank"))
            webkit_policy_decision_use(decision);
        else
            webkit_policy_decision_ignore(decision);
        return TRUE;
    }

    static GtkWidget* on_create(WebKitWebView*, WebKitNavigationAction*, gpointer)
    {
        return nullptr; // window.open opens nothing
    }

    static void on_web_process_terminated(WebKitWebView* view, WebKitWebProcessTerminationReason reason, gpointer)
    {
        std::fprintf(stderr, "[shell] processo da página terminou (motivo %d); recarregando\n", static_cast<int>(reason));
        webkit_web_view_reload(view);
    }

    // Window managers may place a newly mapped window by their own policy and
    // ignore the position asked for before mapping, and then make it full screen
    // on the wrong monitor. Once mapped, move it where it belongs and only then
    // go full screen there.
    static gboolean on_map_event(GtkWidget*, GdkEvent*, gpointer data)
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

    static gboolean on_unmap_event(GtkWidget*, GdkEvent*, gpointer data)
    {
        static_cast<Window*>(data)->placed = false;
        return FALSE;
    }

    void fullscreen_on_own_monitor(Window* w)
    {
        GdkDisplay* display = gtk_widget_get_display(GTK_WIDGET(w->window));
        int index = -1;
        if (GdkMonitor* monitor = monitor_of(w))
            index = monitor_index(display, monitor);
        if (index >= 0)
            gtk_window_fullscreen_on_monitor(w->window, gtk_widget_get_screen(GTK_WIDGET(w->window)), index);
        else
            gtk_window_fullscreen(w->window);
    }

    static gboolean on_window_state(GtkWidget*, GdkEventWindowState* event, gpointer data)
    {
        static_cast<Window*>(data)->state = event->new_window_state;
        return FALSE;
    }

    static gboolean on_delete(GtkWidget*, GdkEvent*, gpointer data)
    {
        auto* w = static_cast<Window*>(data);
        auto handlers = w->on_close;
        for (auto& handler : handlers)
            handler();
        return FALSE; // a close request is never held back
    }

    static void on_destroy(GtkWidget* widget, gpointer data)
    {
        auto* w = static_cast<Window*>(data);
        auto* impl = static_cast<Impl*>(g_object_get_data(G_OBJECT(widget), "orvalen-impl"));
        impl->window_gone(w->label);
    }

    void window_gone(const std::string& label)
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

    // --- geometry ---

    GdkMonitor* monitor_of(Window* w)
    {
        GdkDisplay* display = gtk_widget_get_display(GTK_WIDGET(w->window));
        GdkWindow* gdk_window = gtk_widget_get_window(GTK_WIDGET(w->window));
        if (gdk_window && w->placed)
            return gdk_display_get_monitor_at_window(display, gdk_window);
        int x = 0, y = 0;
        if (w->requested_position)
            std::tie(x, y) = *w->requested_position;
        else
            gtk_window_get_position(w->window, &x, &y);
        return gdk_display_get_monitor_at_point(display, x, y);
    }

    static int monitor_index(GdkDisplay* display, GdkMonitor* monitor)
    {
        for (int i = 0; i < gdk_display_get_n_monitors(display); ++i) {
            if (gdk_display_get_monitor(display, i) == monitor)
                return i;
        }
        return -1;
    }

    static Monitor describe(GdkMonitor* monitor)
    {
        GdkRectangle geometry {};
        gdk_monitor_get_geometry(monitor, &geometry);
        int scale = gdk_monitor_get_scale_factor(monitor);
        Monitor m;
        if (const char* model = gdk_monitor_get_model(monitor))
            m.name = model;
        m.x = geometry.x * scale;
        m.y = geometry.y * scale;
        m.width = static_cast<uint32_t>(geometry.width * scale);
        m.height = static_cast<uint32_t>(geometry.height * scale);
        m.scale_factor = scale;
        return m;
    }

    int scale_of(Window* w)
    {
        if (GdkMonitor* m = monitor_of(w))
            return gdk_monitor_get_scale_factor(m);
        return gtk_widget_get_scale_factor(GTK_WIDGET(w->window));
    }

    // --- BuiltinPlatform ---

    void open_file_dialog(const FileDialogOptions& options, std::function<void(Result<json>)> done) override
    {
        GtkWindow* parent = nullptr;
        if (auto* main = find(config::MAIN_WINDOW_LABEL))
            parent = main->window;
        GtkFileChooserAction action = options.directory ? GTK_FILE_CHOOSER_ACTION_SELECT_FOLDER : GTK_FILE_CHOOSER_ACTION_OPEN;
        GtkFileChooserNative* dialog = gtk_file_chooser_native_new(options.title ? options.title->c_str() : nullptr,
            parent, action, nullptr, nullptr);
        gtk_file_chooser_set_select_multiple(GTK_FILE_CHOOSER(dialog), options.multiple);
        // Opened on a folder, not on the recent files: there the chooser's keyboard
        // focus sits on a widget it has not realized, and the first key typed into
        // the dialog ends in a Gtk-CRITICAL.
        gtk_file_chooser_set_current_folder(GTK_FILE_CHOOSER(dialog), g_get_home_dir());
        for (const auto& f : options.filters) {
            GtkFileFilter* filter = gtk_file_filter_new();
            gtk_file_filter_set_name(filter, f.name.c_str());
            for (const auto& ext : f.extensions) {
                std::string pattern = "*." + ext;
                gtk_file_filter_add_pattern(filter, pattern.c_str());
                // Extensions are matched without regard to case on most desktops.
                GCharPtr upper(g_ascii_strup(pattern.c_str(), -1));
                gtk_file_filter_add_pattern(filter, upper.get());
            }
            gtk_file_chooser_add_filter(GTK_FILE_CHOOSER(dialog), filter);
        }
        struct DialogState {
            bool multiple;
            std::function<void(Result<json>)> done;
        };
        auto* state = new DialogState { options.multiple, std::move(done) };
        g_signal_connect(dialog, "response", G_CALLBACK(+[](GtkNativeDialog* native, gint response, gpointer data) {
            std::unique_ptr<DialogState> state(static_cast<DialogState*>(data));
            json result = nullptr;
            if (response == GTK_RESPONSE_ACCEPT) {
                json list = json::array();
                GSList* files = gtk_file_chooser_get_filenames(GTK_FILE_CHOOSER(native));
                for (GSList* it = files; it; it = it->next) {
                    list.push_back(static_cast<char*>(it->data));
                    g_free(it->data);
                }
                g_slist_free(files);
                if (state->multiple)
                    result = std::move(list);
                else if (!list.empty())
                    result = list[0];
            }
            state->done(std::move(result));
            g_object_unref(native);
        }), state);
        gtk_native_dialog_show(GTK_NATIVE_DIALOG(dialog));
    }

    VoidResult open_url(const std::string& url) override
    {
        GError* raw = nullptr;
        if (!g_app_info_launch_default_for_uri(url.c_str(), nullptr, &raw)) {
            GErrorPtr error(raw);
            return error_with("Erro ao abrir endereço", error_text(error.get()));
        }
        return {};
    }

    VoidResult restart() override
    {
        // Run from an AppImage, the executable lies in the mount of the file
        // that started it, which a self-update has just replaced: starting it
        // again would bring back the old version. The file itself is the new one.
        std::string exe;
        if (auto appimage = diag::updater::appimage_paths(); appimage) {
            exe = appimage->current.string();
        } else {
            char link[4096];
            ssize_t n = readlink("/proc/self/exe", link, sizeof link - 1);
            if (n <= 0)
                return make_error("Erro ao reiniciar: executável não encontrado");
            exe.assign(link, static_cast<size_t>(n));
        }
        if (before_restart)
            before_restart();
        std::fflush(stdout);
        std::fflush(stderr);
        char* argv[] = { exe.data(), nullptr };
        execv(exe.c_str(), argv);
        return error_with("Erro ao reiniciar", std::strerror(errno));
    }
};

VoidResult GtkShell::initialize()
{
    if (!gtk_init_check(nullptr, nullptr))
        return make_error("Erro ao iniciar a interface gráfica: nenhuma tela disponível");
    return {};
}

GtkShell::GtkShell(AppPaths paths)
    : m_impl(std::make_unique<Impl>(*this, std::move(paths)))
{
    // Every window that sets no icon of its own shows the program's small icon.
    config::RgbaImage icon = config::default_window_icon();
    if (icon.width > 0 && icon.height > 0 && icon.pixels.size() == static_cast<size_t>(icon.width) * icon.height * 4) {
        GBytes* bytes = g_bytes_new(icon.pixels.data(), icon.pixels.size());
        GObjectPtr<GdkPixbuf> pixbuf(gdk_pixbuf_new_from_bytes(bytes, GDK_COLORSPACE_RGB, TRUE, 8, icon.width, icon.height, icon.width * 4));
        g_bytes_unref(bytes);
        gtk_window_set_default_icon(pixbuf.get());
    }
}

GtkShell::~GtkShell() = default;

void GtkShell::set_command_handler(CommandHandler handler)
{
    m_impl->command_handler = std::move(handler);
}

void GtkShell::set_before_restart(std::function<void()> fn)
{
    m_impl->before_restart = std::move(fn);
}

void GtkShell::set_updater(std::shared_ptr<UpdaterPlugin> updater)
{
    m_impl->builtins.set_updater(std::move(updater));
}

void GtkShell::add_page_script(std::string source)
{
    m_impl->page_scripts.push_back(std::move(source));
}

void GtkShell::set_fatal_error_dialogs(bool enabled)
{
    m_impl->fatal_dialogs = enabled;
}

void GtkShell::show_fatal_error(const std::string& text)
{
    if (!m_impl->fatal_dialogs)
        return;
    GtkWindow* parent = nullptr;
    if (auto* main = m_impl->find(config::MAIN_WINDOW_LABEL))
        parent = main->window;
    GtkWidget* dialog = gtk_message_dialog_new(parent, GTK_DIALOG_MODAL, GTK_MESSAGE_ERROR, GTK_BUTTONS_CLOSE, "%s", text.c_str());
    gtk_window_set_title(GTK_WINDOW(dialog), "Orvalen");
    gtk_dialog_run(GTK_DIALOG(dialog));
    gtk_widget_destroy(dialog);
}

int GtkShell::run()
{
    if (!m_impl->exit_code) {
        m_impl->loop_running = true;
        gtk_main();
        m_impl->loop_running = false;
    }
    return m_impl->exit_code.value_or(0);
}

void GtkShell::exit(int code)
{
    if (m_impl->exit_code)
        return;
    m_impl->exit_code = code;
    {
        std::lock_guard lock(m_impl->open_mutex);
        m_impl->closing = true;
    }
    if (m_impl->loop_running)
        gtk_main_quit();
}

void GtkShell::post(std::function<void()> fn)
{
    using Fn = std::function<void()>;
    g_idle_add_full(G_PRIORITY_DEFAULT, [](gpointer data) -> gboolean {
        try {
            (*static_cast<Fn*>(data))();
        } catch (const std::exception& e) {
            std::fprintf(stderr, "[shell] tarefa da thread principal falhou: %s\n", e.what());
        }
        return G_SOURCE_REMOVE; }, new Fn(std::move(fn)), [](gpointer data) { delete static_cast<Fn*>(data); });
}

void GtkShell::emit(const std::string& event, const json& payload)
{
    m_impl->enqueue({ std::nullopt, event, payload, {} });
}

void GtkShell::emit_to(const std::string& label, const std::string& event, const json& payload)
{
    m_impl->enqueue({ label, event, payload, {} });
}

VoidResult GtkShell::try_emit_to(const std::string& label, const std::string& event, const json& payload)
{
    {
        std::lock_guard lock(m_impl->open_mutex);
        if (m_impl->closing)
            return make_error("o programa está fechando");
        if (!m_impl->open_labels.contains(label))
            return make_error("nenhuma janela \"" + label + "\" aberta");
    }
    emit_to(label, event, payload);
    return {};
}

ListenerId GtkShell::listen(const std::string& event, EventHandler handler)
{
    ListenerId id = m_impl->next_listener++;
    m_impl->listeners.emplace(id, std::make_pair(event, std::move(handler)));
    return id;
}

void GtkShell::unlisten(ListenerId id)
{
    m_impl->listeners.erase(id);
}

Result<std::vector<Monitor>> GtkShell::available_monitors()
{
    GdkDisplay* display = gdk_display_get_default();
    if (!display)
        return make_error("Erro ao listar monitores: sem conexão com a tela");
    std::vector<Monitor> list;
    for (int i = 0; i < gdk_display_get_n_monitors(display); ++i)
        list.push_back(Impl::describe(gdk_display_get_monitor(display, i)));
    return list;
}

Result<std::optional<Monitor>> GtkShell::primary_monitor()
{
    GdkDisplay* display = gdk_display_get_default();
    if (!display)
        return make_error("Erro ao listar monitores: sem conexão com a tela");
    GdkMonitor* primary = gdk_display_get_primary_monitor(display);
    if (!primary)
        return std::optional<Monitor> {};
    return std::optional<Monitor>(Impl::describe(primary));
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
    gtk_widget_show(GTK_WIDGET(w->window));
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

Result<std::filesystem::path> GtkShell::resource_dir()
{
    return util::executable_dir();
}

void GtkShell::run_script(const std::string& label, const std::string& function_body, std::function<void(Result<json>)> done)
{
    Window* w = m_impl->find(label);
    if (!w) {
        done(make_error(not_found(label)));
        return;
    }
    auto* state = new std::function<void(Result<json>)>(std::move(done));
    webkit_web_view_call_async_javascript_function(w->view, function_body.c_str(), static_cast<gssize>(function_body.size()),
        nullptr, nullptr, nullptr, nullptr,
        [](GObject* source, GAsyncResult* result, gpointer data) {
            std::unique_ptr<std::function<void(Result<json>)>> done(static_cast<std::function<void(Result<json>)>*>(data));
            GError* raw = nullptr;
            JSCValue* value = webkit_web_view_call_async_javascript_function_finish(WEBKIT_WEB_VIEW(source), result, &raw);
            if (!value) {
                GErrorPtr error(raw);
                (*done)(make_error(error_text(error.get(), "erro no script")));
                return;
            }
            GObjectPtr<JSCValue> owned(value);
            json out = nullptr;
            if (!jsc_value_is_undefined(value) && !jsc_value_is_null(value)) {
                GCharPtr text(jsc_value_to_json(value, 0));
                if (text)
                    out = json::parse(text.get(), nullptr, false);
                if (out.is_discarded())
                    out = nullptr;
            }
            (*done)(std::move(out));
        },
        state);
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
