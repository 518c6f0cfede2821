#include "shell/gtk/gtk_shell_impl.hpp"

#include <X11/extensions/Xrandr.h>
#include <gdk/gdkx.h>

#include <cstdio>

// Monitors: the list the window system reports, in physical pixels, which
// monitor a window stands on, and the monitors that come and go.
namespace shell::gtk {

namespace {

// Whether the X server still drives an output called `name`. GDK names each
// monitor after its output and rebuilds its list from the server's notices;
// this asks the server itself.
bool x_output_active(GdkDisplay* display, const std::string& name)
{
    if (!GDK_IS_X11_DISPLAY(display))
        return false;
    ::Display* x = GDK_DISPLAY_XDISPLAY(display);
    XRRScreenResources* resources = XRRGetScreenResourcesCurrent(x, DefaultRootWindow(x));
    if (!resources)
        return false;
    bool active = false;
    for (int i = 0; i < resources->noutput && !active; ++i) {
        XRROutputInfo* info = XRRGetOutputInfo(x, resources, resources->outputs[i]);
        if (!info)
            continue;
        active = info->crtc != None && info->connection != RR_Disconnected
            && std::string_view(info->name, static_cast<size_t>(info->nameLen)) == name;
        XRRFreeOutputInfo(info);
    }
    XRRFreeScreenResources(resources);
    return active;
}

std::optional<std::string> model_of(GdkMonitor* monitor)
{
    if (const char* model = gdk_monitor_get_model(monitor))
        return std::string(model);
    return std::nullopt;
}

}

void GtkShell::Impl::watch_monitors()
{
    if (GdkDisplay* display = gdk_display_get_default()) {
        g_signal_connect(display, "monitor-added", G_CALLBACK(on_monitor_added), this);
        g_signal_connect(display, "monitor-removed", G_CALLBACK(on_monitor_removed), this);
        for (int i = 0; i < gdk_display_get_n_monitors(display); ++i)
            watch_geometry(gdk_display_get_monitor(display, i));
    }
}

// A projector that renegotiates its mode, or a monitor moved in the display
// settings, keeps its GdkMonitor: only its geometry changes. The window
// manager does not re-fit a full-screen window to it.
void GtkShell::Impl::watch_geometry(GdkMonitor* monitor)
{
    g_signal_connect(monitor, "notify::geometry", G_CALLBACK(on_monitor_geometry), this);
    g_signal_connect(monitor, "notify::scale-factor", G_CALLBACK(on_monitor_geometry), this);
}

void GtkShell::Impl::forget_monitors()
{
    if (GdkDisplay* display = gdk_display_get_default()) {
        for (int i = 0; i < gdk_display_get_n_monitors(display); ++i)
            g_signal_handlers_disconnect_by_data(gdk_display_get_monitor(display, i), this);
        g_signal_handlers_disconnect_by_data(display, this);
    }
}

void GtkShell::Impl::on_monitor_added(GdkDisplay*, GdkMonitor* monitor, gpointer data)
{
    auto* impl = static_cast<Impl*>(data);
    impl->watch_geometry(monitor);
    impl->report_monitor_change({ false, model_of(monitor) });
}

void GtkShell::Impl::on_monitor_geometry(GdkMonitor* monitor, GParamSpec*, gpointer data)
{
    static_cast<Impl*>(data)->report_monitor_change({ false, model_of(monitor), true });
}

// GDK tells of the removal while it reads the server's notice, before it reads
// what the window manager does about it (a full-screen window on the lost
// monitor moved to another one and drawn there), so the handlers get the
// chance to take such a window off the screen first.
void GtkShell::Impl::on_monitor_removed(GdkDisplay* display, GdkMonitor* monitor, gpointer data)
{
    auto name = model_of(monitor);
    // A monitor the server still drives is not gone, whatever GDK's list says
    // for the moment: no window is taken off its screen for it.
    if (name && x_output_active(display, *name)) {
        std::fprintf(stderr, "[shell] monitor %s removido da lista mas ainda ativo; ignorado\n", name->c_str());
        return;
    }
    static_cast<Impl*>(data)->report_monitor_change({ true, name });
    // The requests of the handlers (a window hidden) leave at once, not when
    // the loop next goes idle.
    gdk_display_flush(display);
}

void GtkShell::Impl::report_monitor_change(const MonitorChange& change)
{
    const char* what = change.removed ? "removido" : change.resized ? "mudou de retângulo" : "adicionado";
    std::fprintf(stderr, "[shell] monitor %s %s\n", change.name.value_or("(sem nome)").c_str(), what);
    auto handlers = monitor_handlers;
    for (auto& handler : handlers) {
        try {
            handler(change);
        } catch (const std::exception& e) {
            std::fprintf(stderr, "[shell] aviso de monitor falhou: %s\n", e.what());
        }
    }
}

void GtkShell::on_monitors_changed(std::function<void(const MonitorChange&)> handler)
{
    m_impl->monitor_handlers.push_back(std::move(handler));
}

GdkMonitor* GtkShell::Impl::monitor_of(Window* w)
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

int GtkShell::Impl::monitor_index(GdkDisplay* display, GdkMonitor* monitor)
{
    for (int i = 0; i < gdk_display_get_n_monitors(display); ++i) {
        if (gdk_display_get_monitor(display, i) == monitor)
            return i;
    }
    return -1;
}

Monitor GtkShell::Impl::describe(GdkMonitor* monitor)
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

int GtkShell::Impl::scale_of(Window* w)
{
    if (GdkMonitor* m = monitor_of(w))
        return gdk_monitor_get_scale_factor(m);
    return gtk_widget_get_scale_factor(GTK_WIDGET(w->window));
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

}
