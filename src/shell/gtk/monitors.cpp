#include "shell/gtk/gtk_shell_impl.hpp"

// Monitors: the list the window system reports, in physical pixels, and which
// monitor a window stands on.
namespace shell::gtk {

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
