#include "app/run.hpp"

#include "app/app_context.hpp"
#include "app/commands.hpp"
#include "app/dispatch.hpp"
#include "app/runtime.hpp"
#include "app/setup.hpp"
#include "config/app_config.hpp"
#include "config/build_settings.hpp"
#include "config/shared_names.hpp"
#include "db/app_dir.hpp"
#include "diag/crash_capture.hpp"
#include "shell/app_paths.hpp"
#include "shell/gtk/gtk_shell.hpp"
#include "shell/gtk/single_instance.hpp"
#include "shell/updater_plugin.hpp"

#ifdef ORVALEN_TEST_HOOK
#include "app/test_crash_points.hpp"
#include "remote/service.hpp"
#include "shell/gtk/test_hook.hpp"

#include <nlohmann/json.hpp>

#include <cstdlib>
#include <sstream>
#endif

#include <unistd.h>

#include <cstdio>
#include <string>

namespace app {

namespace {

// Ends the process without waiting for worker threads that may be stuck in a
// download: quitting must never leave a hidden process behind.
[[noreturn]] void finish(int code)
{
    std::fflush(stdout);
    std::fflush(stderr);
    _exit(code);
}

shell::WindowOptions main_window_options()
{
    const config::WindowConfig& main = config::main_window();
    shell::WindowOptions options;
    options.label = std::string(main.label);
    options.url = std::string(main.url);
    options.title = std::string(main.title);
    options.width = main.width;
    options.height = main.height;
    options.center = main.center;
    options.resizable = main.resizable;
    options.decorations = main.decorations;
    options.visible = main.visible;
    options.focus = main.focus;
    options.fullscreen = main.fullscreen;
    options.always_on_top = main.always_on_top;
    options.skip_taskbar = main.skip_taskbar;
    return options;
}

shell::UpdaterPluginConfig updater_plugin_config(const config::BuildSettings& settings)
{
    auto app = config::app_config(settings);
    shell::UpdaterPluginConfig out;
    out.endpoint = app.updater.endpoints.front();
    out.pubkey = app.updater.pubkey;
    out.current_version = std::string(app.version);
    return out;
}

#ifdef ORVALEN_TEST_HOOK
// The test build talks to the fakes of the test that started it: the variable
// holds one "name=value" line per setting to replace (the names of the
// runner's --set). A line that names no setting ends the program, so a typo
// never sends a test to the real services.
Result<config::BuildSettings> test_build_settings()
{
    auto settings = config::BuildSettings::defaults();
    const char* text = std::getenv("ORVALEN_TEST_SETTINGS");
    if (!text)
        return settings;
    std::istringstream lines(text);
    for (std::string line; std::getline(lines, line);) {
        if (line.empty())
            continue;
        auto eq = line.find('=');
        if (eq == std::string::npos)
            return make_error("ORVALEN_TEST_SETTINGS: linha sem '=': " + line);
        TRY_VOID(settings.set(line.substr(0, eq), line.substr(eq + 1)));
    }
    return settings;
}

// Marks the pages of the test build and hands them the addresses they would
// otherwise take from the page build, so both sides reach the same fakes.
std::string test_hook_page_script(const config::BuildSettings& settings)
{
    nlohmann::json hook = {
        { "releaseBaseUrl", settings.release_base_url },
        { "siteUrl", settings.guide_site_url },
    };
    return "window.__ORVALEN_TEST_HOOK__ = " + hook.dump() + ";";
}
#endif

config::BuildSettings build_settings()
{
#ifdef ORVALEN_TEST_HOOK
    auto settings = test_build_settings();
    if (!settings) {
        std::fprintf(stderr, "%s\n", settings.error().c_str());
        finish(1);
    }
    return *settings;
#else
    return config::BuildSettings::defaults();
#endif
}

}

void run()
{
#ifdef ORVALEN_TEST_HOOK
    install_crash_points_from_environment();
#endif
    // Crash capture is installed here, before anything else runs.
    auto data_dir = db::get_app_dir();
    diag::install_crash_capture(data_dir ? std::optional(*data_dir) : std::nullopt);

    // A second launch only brings the first copy forward: no window, no data
    // directory, no database.
    auto instance = shell::gtk::SingleInstance::claim(std::string(config::IDENTIFIER));
    if (instance->role() == shell::gtk::SingleInstance::Role::Secondary)
        finish(0);

    if (auto display = shell::gtk::GtkShell::initialize(); !display) {
        std::fprintf(stderr, "%s\n", display.error().c_str());
        finish(1);
    }

    auto paths = shell::AppPaths::for_current_user();
    Runtime runtime;
    shell::gtk::GtkShell shell(paths);
    AppContext context(shell, runtime, build_settings());
    Dispatcher dispatcher(context, command_table());
    dispatcher.set_exception_hook(record_command_exception);

    shell.set_command_handler([&](const std::string&, const std::string& name, const json& args, std::function<void(Result<json>)> answer) {
        dispatcher.dispatch(name, args, Reply(std::move(answer)));
    });
    shell.set_before_restart([&] { instance->release(); });
    auto updater_config = updater_plugin_config(context.settings);
    updater_config.chosen_channel = [&context] { return chosen_update_channel(context); };
    shell.set_updater(std::make_shared<shell::UpdaterPlugin>(shell, std::move(updater_config),
        [&runtime](std::function<void()> fn) { runtime.spawn_blocking(std::move(fn)); }));
    instance->on_activate([&] {
        if (!shell.has_window(config::MAIN_WINDOW_LABEL)) {
            std::fprintf(stderr, "single-instance: janela principal não encontrada\n");
            return;
        }
        (void)shell.unminimize(config::MAIN_WINDOW_LABEL);
        (void)shell.show(config::MAIN_WINDOW_LABEL);
        (void)shell.set_focus(config::MAIN_WINDOW_LABEL);
    });

#ifdef ORVALEN_TEST_HOOK
    // The console page offers its test helpers only when it sees this flag.
    shell.add_page_script(test_hook_page_script(context.settings));
    shell.set_fatal_error_dialogs(false);
    // Phones of the tests connect over loopback, which the program refuses.
    context.remote = std::make_unique<remote::RemoteService>(
        shell, runtime.io(), remote::loopback_test_options(paths.data_dir()));
#endif

    if (auto created = shell.create_window(main_window_options()); !created) {
        std::fprintf(stderr, "Failed to create the main window: %s\n", created.error().c_str());
        finish(1);
    }

    if (auto ready = setup(context); !ready)
        fail_setup(context, ready.error());

#ifdef ORVALEN_TEST_HOOK
    auto hook = shell::gtk::TestHook::start(shell, paths.data_dir() / "test-hook.sock");
    if (!hook) {
        std::fprintf(stderr, "%s\n", hook.error().c_str());
        finish(1);
    }
#endif

    finish(shell.run());
}

}
