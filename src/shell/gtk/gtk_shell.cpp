/*
 * Connects to the display, stores the settings that later windows use, and turns the end of the
 * main loop into an exit code. run and exit meet in exit_code and loop_running: exit records the
 * code and quits only a loop that is running, while run skips the loop when a code is already set.
 */
#include "shell/gtk/gtk_shell_impl.hpp"

#include "config/app_config.hpp"
#include "util/paths.hpp"

#include <cstdio>

// GtkShell's life: bringing up GTK, the setters used before the first window,
// the event loop and work posted to the main thread.
namespace shell::gtk {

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
    // Rows are width * 4 bytes with no padding, so a 32x32 icon must hold exactly 4096 bytes;
    // otherwise the pixbuf would read past the pixels.
    if (icon.width > 0 && icon.height > 0 && icon.pixels.size() == static_cast<size_t>(icon.width) * icon.height * 4) {
        GBytes* bytes = g_bytes_new(icon.pixels.data(), icon.pixels.size());
        GObjectPtr<GdkPixbuf> pixbuf(gdk_pixbuf_new_from_bytes(bytes, GDK_COLORSPACE_RGB, TRUE, 8, icon.width, icon.height, icon.width * 4));
        g_bytes_unref(bytes);
        gtk_window_set_default_icon(pixbuf.get());
    }
    m_impl->watch_monitors();
}

GtkShell::~GtkShell()
{
    m_impl->forget_monitors();
}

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
    // The first code wins: exit(1) followed by exit(0) still ends with 1.
    if (m_impl->exit_code)
        return;
    m_impl->exit_code = code;
    {
        // try_emit_to reads closing under this mutex, possibly on another thread.
        std::lock_guard lock(m_impl->open_mutex);
        m_impl->closing = true;
    }
    if (m_impl->loop_running)
        gtk_main_quit();
}

void GtkShell::post(std::function<void()> fn)
{
    using Fn = std::function<void()>;
    // GLib accepts this from any thread and runs it on the main loop. An exception must not unwind
    // through GLib's C frames, so it is logged here; the last callback deletes the heap copy once
    // the source is removed.
    g_idle_add_full(G_PRIORITY_DEFAULT, [](gpointer data) -> gboolean {
        try {
            (*static_cast<Fn*>(data))();
        } catch (const std::exception& e) {
            std::fprintf(stderr, "[shell] tarefa da thread principal falhou: %s\n", e.what());
        }
        return G_SOURCE_REMOVE; }, new Fn(std::move(fn)), [](gpointer data) { delete static_cast<Fn*>(data); });
}

Result<std::filesystem::path> GtkShell::resource_dir()
{
    return util::executable_dir();
}

}
