/*
 * Carries the program from an existing main window to a working state, and records failures of
 * that step and of commands. The database is opened first among the lasting services, because its
 * handle in the context is then given to the remote server, the telemetry sender and the
 * crash-report uploader. An unresolved resource directory or a database that does not open stops
 * setup with an error. Problems with the window's size or icon are logged or ignored, and setup
 * continues.
 */
#include "app/setup.hpp"

#include "app/app_context.hpp"
#include "app/projection.hpp"
#include "app/window_icon.hpp"
#include "config/app_config.hpp"
#include "config/shared_names.hpp"
#include "db/app_dir.hpp"
#include "db/startup.hpp"
#include "app/runtime.hpp"
#include "diag/appimage.hpp"
#include "diag/crash_capture.hpp"
#include "diag/crash_upload.hpp"
#include "diag/telemetry.hpp"
#include "images/image_files.hpp"
#include "library/audio_cache.hpp"
#include "remote/service.hpp"
#include "shell/shell.hpp"
#include "util/log_line.hpp"

#include <algorithm>
#include <cstdio>

namespace app {

namespace {

// These caps are compared with logical sizes, after the monitor's scale has been divided out.
constexpr double MAX_MAIN_WIDTH = 1200;
constexpr double MAX_MAIN_HEIGHT = 800;
constexpr int SETUP_FAILURE_STATUS = 101;

void log_line(const std::string& line)
{
    util::log_line(stdout, line);
}

// Rounds to the given number of decimals for log text: fixed(1.5, 2) gives "1.50". Output longer
// than 63 characters would be cut, still terminated.
std::string fixed(double value, int decimals)
{
    char buffer[64];
    std::snprintf(buffer, sizeof buffer, "%.*f", decimals, value);
    return buffer;
}

// The remote control server restarts here when it was enabled; a failure is
// only logged and start-up goes on with the server stopped.
void restore_remote_server(AppContext& context)
{
    // Does nothing without a service or an open database, so context.db must be set before this
    // call.
    if (context.remote && context.db)
        context.remote->restore_on_boot(context.db);
}

// The telemetry sender and the crash-report uploader: timers on the runtime,
// passes on its blocking pool, each holding its own handle to the database.
void start_background_tasks(AppContext& context, const std::filesystem::path& app_dir)
{
    // The lambda holds a reference to the runtime, not a copy, so the runtime must outlive the
    // tasks that use this runner.
    diag::TaskRunner runner { context.runtime.io(), [&runtime = context.runtime](std::function<void()> fn) {
                                 runtime.spawn_blocking(std::move(fn));
                             } };
    const diag::UploadConfig uploads { context.settings.webhook_base_url, diag::current_home() };
    diag::telemetry::start_telemetry_scheduler(runner, context.db, uploads);
    // An empty directory is turned into an error value here, so the uploader is told there is no
    // home instead of getting a path that would resolve against the working directory.
    Result<std::filesystem::path> data_dir = app_dir;
    if (app_dir.empty())
        data_dir = make_error(db::NO_HOME_TEXT);
    diag::start_crash_report_uploader(runner, context.db, std::move(data_dir), uploads);
}

// Uses the primary monitor, or the first one listed when there is none or the query fails; with no
// monitor at all the window keeps its configured size. Centering follows resizing because the
// centered position depends on the new size.
void fit_main_window(shell::Shell& shell)
{
    std::optional<shell::Monitor> monitor;
    // Two checks are needed: the query may fail, and a query that succeeds may still hold no
    // monitor.
    if (auto primary = shell.primary_monitor(); primary && *primary)
        monitor = **primary;
    if (!monitor) {
        auto all = shell.available_monitors();
        if (all && !all->empty())
            monitor = all->front();
    }
    if (!monitor)
        return;
    // A zero or negative scale counts as 1, which avoids a division by zero. A 2560x1440 monitor
    // at scale 2 is 1280x720 logical, so the window becomes 1200x720.
    double scale = monitor->scale_factor > 0 ? monitor->scale_factor : 1.0;
    double logical_width = monitor->width / scale;
    double logical_height = monitor->height / scale;
    double width = std::min(logical_width, MAX_MAIN_WIDTH);
    double height = std::min(logical_height, MAX_MAIN_HEIGHT);
    log_line("[setup] Tela: " + fixed(logical_width, 0) + "x" + fixed(logical_height, 0) + " (scale " + fixed(scale, 2)
        + ") → Janela: " + fixed(width, 0) + "x" + fixed(height, 0));
    (void)shell.set_size(config::MAIN_WINDOW_LABEL, width, height);
    (void)shell.center(config::MAIN_WINDOW_LABEL);
}

// Each failure is logged and ends the attempt, leaving the window's icon as it was; the caller is
// not told.
void set_main_window_icon(shell::Shell& shell)
{
    auto png = embedded_icon_png();
    log_line("Icon bytes length: " + std::to_string(png.size()));
    auto decoded = decode_png(png);
    if (!decoded) {
        log_line("Failed to load icon from memory: " + decoded.error());
        return;
    }
    auto icon = resize_lanczos3(*decoded, WINDOW_ICON_SIZE, WINDOW_ICON_SIZE);
    log_line("Icon resized for taskbar: " + std::to_string(icon.width) + "x" + std::to_string(icon.height));
    // Affects the log alone; the embedded icon is applied either way.
    if (config::default_window_icon().pixels.empty())
        log_line("Default icon info: no default icon");
    if (!shell.has_window(config::MAIN_WINDOW_LABEL)) {
        log_line("Main window not found!");
        return;
    }
    if (auto set = shell.set_icon(config::MAIN_WINDOW_LABEL, icon); set)
        log_line("Icon set successfully on main window");
    else
        log_line("Failed to set icon: " + set.error());
}

void register_main_window_handlers(shell::Shell& shell)
{
    if (!shell.has_window(config::MAIN_WINDOW_LABEL))
        return;
    // The projection window is looked up when the close request arrives, not now, since it may be
    // created or removed after setup. The handler keeps a reference to the shell, which must
    // outlive it.
    shell.on_close_requested(config::MAIN_WINDOW_LABEL, [&shell] {
        if (shell.has_window(PROJECTION_LABEL))
            (void)shell.close(PROJECTION_LABEL);
    });
    // The shell itself ends the program when "main" is gone, whatever the
    // projection window does, so no hidden process stays behind.
}

}

void remove_interrupted_writes(const std::filesystem::path& app_dir)
{
    images::remove_stale_temporaries(app_dir);
    library::audio_cache::remove_interrupted_downloads(app_dir);
    diag::remove_stale_report_temporaries(app_dir);
}

VoidResult setup(AppContext& context)
{
    auto app_dir = db::get_app_dir();
    // A failed lookup becomes an empty path, the form in which setup_in() understands that there
    // is no home directory.
    return setup_in(context, app_dir ? *app_dir : std::filesystem::path());
}

VoidResult setup_in(AppContext& context, const std::filesystem::path& app_dir)
{
    if (auto leftovers = diag::updater::appimage_paths(); leftovers)
        diag::updater::remove_update_leftovers(*leftovers);

    // Resolved before the database is opened because the seed file's path is built from it.
    auto resources = context.shell.resource_dir();
    if (!resources)
        return make_error("Não foi possível resolver caminho do seed DB: " + resources.error());
    // TRY returns on failure, so none of the steps below runs without an open database.
    context.db = TRY(db::start_database_in(app_dir, *resources / "resources" / "ruzeze.db"));
    // Runs before the server and the background tasks start, so neither is at work while temporary
    // files are being removed.
    if (!app_dir.empty())
        remove_interrupted_writes(app_dir);

    restore_remote_server(context);
    start_background_tasks(context, app_dir);
    fit_main_window(context.shell);
    set_main_window_icon(context.shell);
    register_main_window_handlers(context.shell);
    // The projection is used without a null check, so the context must already own one when setup
    // runs.
    context.projection->register_listeners();
    return {};
}

// The report is recorded before the dialog is shown, so it does not depend on the dialog being
// dismissed. It carries the prefixed message, while the dialog shows the bare error. The default
// location argument makes the report point at the caller.
void fail_setup(AppContext& context, const std::string& error, std::source_location location)
{
    std::string message = "Failed to setup app: error encountered during setup hook: " + error;
    diag::record_failure(message, diag::location_text(location));
    context.shell.show_fatal_error(error);
    diag::exit_after_failure(SETUP_FAILURE_STATUS);
}

// The command's name fills the place where fail_setup() gives a source location: "project_slide"
// is recorded as "comando project_slide".
void record_command_exception(std::string_view command, std::string_view what)
{
    diag::record_failure(what, "comando " + std::string(command));
}

}
