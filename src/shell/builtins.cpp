/*
 * Runs the built-in plugin commands that pages call, turning their JSON arguments into calls on
 * the Shell, the platform or the updater. call() authorises the key and hands it to run(), which
 * splits it into plugin and command and passes window and webview commands on to window_command().
 * Results and errors travel back as a Result, which call() gives to the done callback. The updater
 * and the file dialog differ: run() moves the callback to them and sets answered_later, so that
 * call() does not answer as well. Page events go through two replaceable sinks.
 */
#include "shell/builtins.hpp"

#include "config/build_settings.hpp"
#include "config/shared_names.hpp"
#include "shell/updater_plugin.hpp"

namespace shell {

namespace {

std::string not_available(const std::string& key)
{
    return "O comando " + key + " não está disponível nesta versão do programa";
}

Result<json> done_or_null(VoidResult result)
{
    if (!result)
        return make_error(result.error());
    return json(nullptr);
}

// Absent and null both give the fallback; a value of another type, such as the string "true", is
// an error and does not fall back.
Result<bool> flag_or(const Args& args, std::string_view name, bool fallback)
{
    auto value = TRY(args.optional<bool>(name));
    return value.value_or(fallback);
}

// Reads the nested options object of a window creation call. Flags left out keep the defaults of
// WindowOptions; a missing url becomes the main page and a missing title an empty one. The first
// bad field ends the reading, so no window is created from partly read options.
Result<WindowOptions> window_options(const Args& args)
{
    auto given = TRY(args.required<json>("options"));
    if (!given.is_object())
        return args.invalid("options", invalid_type(given, "a map"));
    // Args keeps a reference to given, so given must stay alive as long as this reader. Errors
    // from it name the inner key, such as label, with the same command.
    Args options(given, args.command());
    WindowOptions out;
    out.label = TRY(options.required<std::string>("label"));
    if (out.label.empty())
        return options.invalid("label", invalid_value(json(out.label), "a non-empty string"));
    out.url = TRY(options.optional<std::string>("url")).value_or(std::string(config::MAIN_PAGE));
    out.title = TRY(options.optional<std::string>("title")).value_or("");
    out.x = TRY(options.optional<double>("x"));
    out.y = TRY(options.optional<double>("y"));
    out.width = TRY(options.optional<double>("width"));
    out.height = TRY(options.optional<double>("height"));
    out.visible = TRY(flag_or(options, "visible", out.visible));
    out.decorations = TRY(flag_or(options, "decorations", out.decorations));
    out.resizable = TRY(flag_or(options, "resizable", out.resizable));
    out.always_on_top = TRY(flag_or(options, "alwaysOnTop", out.always_on_top));
    out.focus = TRY(flag_or(options, "focus", out.focus));
    out.fullscreen = TRY(flag_or(options, "fullscreen", out.fullscreen));
    out.skip_taskbar = TRY(flag_or(options, "skipTaskbar", out.skip_taskbar));
    out.center = TRY(flag_or(options, "center", out.center));
    // Called only for its error: a url outside the program is refused here, while out.url keeps
    // the text the page sent.
    TRY(app_page_url(out.url));
    return out;
}

Result<FileDialogFilter> decode_filter(const json& value)
{
    if (!value.is_object())
        return make_error(invalid_type(value, "a map"));
    FileDialogFilter out;
    if (auto name = value.find("name"); name != value.end() && !name->is_null())
        out.name = TRY(decode<std::string>(*name));
    if (auto extensions = value.find("extensions"); extensions != value.end() && !extensions->is_null())
        out.extensions = TRY(decode<std::vector<std::string>>(*extensions));
    return out;
}

Result<std::vector<FileDialogFilter>> decode_filters(const json& value)
{
    return decode_list<FileDialogFilter>(value, decode_filter);
}

Result<FileDialogOptions> dialog_options(const Args& args)
{
    FileDialogOptions out;
    out.multiple = TRY(flag_or(args, "multiple", false));
    out.directory = TRY(flag_or(args, "directory", false));
    out.title = TRY(args.optional<std::string>("title"));
    out.filters = TRY(args.optional_with<std::vector<FileDialogFilter>>("filters", decode_filters)).value_or(std::vector<FileDialogFilter> {});
    return out;
}

}

Result<std::string> app_page_url(const std::string& page)
{
    std::string prefix = std::string(APP_ORIGIN) + "/";
    if (page.starts_with(prefix))
        return page;
    // Any other scheme (http:, file:, javascript:) would put a foreign page in a
    // window that can call commands.
    auto colon = page.find(':');
    auto slash = page.find_first_of("/?#");
    if (colon != std::string::npos && (slash == std::string::npos || colon < slash))
        return make_error("Endereço de janela não permitido: " + page);
    size_t start = 0;
    while (start < page.size() && page[start] == '/')
        ++start;
    return prefix + page.substr(start);
}

Builtins::Builtins(Shell& shell, BuiltinPlatform& platform, AppPaths paths)
    : m_shell(shell)
    , m_platform(platform)
    , m_paths(std::move(paths))
{
    // Both lambdas capture this, so a copied or moved Builtins would carry sinks that still use
    // the old object's m_shell.
    m_emit_all = [this](const std::string&, const std::string& event, const json& payload) { m_shell.emit(event, payload); };
    m_emit_to = [this](const std::string&, const std::string& target, const std::string& event, const json& payload) {
        m_shell.emit_to(target, event, payload);
    };
}

void Builtins::set_event_sinks(EmitAll all, EmitTo to)
{
    m_emit_all = std::move(all);
    m_emit_to = std::move(to);
}

void Builtins::set_updater(std::shared_ptr<UpdaterPlugin> updater)
{
    m_updater = std::move(updater);
}

void Builtins::call(const std::string& key, const json& args, const std::string& window_label,
    permissions::Origin origin, Done done)
{
    if (auto allowed = permissions::authorize(key, window_label, origin); !allowed) {
        done(make_error(allowed.error()));
        return;
    }
    bool answered_later = false;
    Result<json> result = make_error(not_available(key));
    try {
        result = run(key, args, window_label, done, answered_later);
    } catch (const std::exception& e) {
        result = make_error("Erro interno em " + key + ": " + e.what());
    }
    // When run() has moved done away, the callback here must not be used, and the null that run()
    // returned is only a filler that is dropped.
    if (!answered_later)
        done(std::move(result));
}

// Expects a key that starts with "plugin:", as is_builtin tests. A known plugin with an unknown
// command falls through to the not-available error at the end, except that window and webview
// commands return directly from window_command().
Result<json> Builtins::run(const std::string& key, const json& raw_args, const std::string& window_label, Done& done, bool& answered_later)
{
    auto args = TRY(Args::of_call(raw_args, key));
    auto bar = key.find('|');
    // 7 is the length of "plugin:". For plugin:event|emit the bar is at 12, so the plugin is the 5
    // characters from 7, event, and the command is what follows the bar, emit. Without a bar,
    // command becomes the whole key and matches no handler.
    std::string plugin = key.substr(7, bar - 7);
    std::string command = key.substr(bar + 1);

    if (plugin == "event") {
        if (command == "listen" || command == "unlisten")
            return json(nullptr); // listening is page-local
        std::string event = TRY(args.required<std::string>("event"));
        json payload = TRY(args.optional<json>("payload")).value_or(nullptr);
        if (command == "emit") {
            m_emit_all(window_label, event, payload);
            return json(nullptr);
        }
        if (command == "emit_to") {
            std::string target = TRY(args.required<std::string>("target"));
            m_emit_to(window_label, target, event, payload);
            return json(nullptr);
        }
    }
    if (plugin == "window" || plugin == "webview")
        return window_command(command, args, window_label);
    if (plugin == "app") {
        if (command == "version")
            return json(std::string(config::app_version()));
        if (command == "name")
            return json(std::string(config::PRODUCT_NAME));
        if (command == "identifier")
            return json(std::string(config::IDENTIFIER));
        if (command == "bundle_type")
            return json(std::string(BUNDLE_TYPE));
    }
    if (plugin == "updater" && m_updater && (command == "check" || command == "download_and_install")) {
        // From here the updater owns the answer. done is a reference to the callback in call(), so
        // moving it without setting this flag would make call() use a moved-from function.
        answered_later = true;
        if (command == "check")
            m_updater->check(std::move(done));
        else
            m_updater->download_and_install(args, window_label, std::move(done));
        return json(nullptr);
    }
    if (plugin == "path" && command == "resolve_directory") {
        std::string directory = TRY(args.required<std::string>("directory"));
        // The names are the pages' spelling, appData and not the $APPDATA of AppPaths::variable,
        // and the match is case-sensitive.
        const std::pair<std::string_view, const std::filesystem::path*> known[] = {
            { "home", &m_paths.home },
            { "appData", &m_paths.appdata },
            { "appLocalData", &m_paths.applocaldata },
            { "appConfig", &m_paths.appconfig },
            { "appCache", &m_paths.appcache },
            { "appLog", &m_paths.applog },
            { "localData", &m_paths.localdata },
        };
        for (const auto& [name, path] : known) {
            if (directory == name)
                return json(path->string());
        }
        return make_error("Diretório desconhecido: " + directory);
    }
    if (plugin == "opener" && command == "open_url") {
        std::string url = TRY(args.required<std::string>("url"));
        // The platform expects a URL that is already allowed, so this check has to stay ahead of
        // the call.
        if (!permissions::opener_allows(url))
            return make_error("Endereço não permitido para abrir: " + url);
        TRY_VOID(m_platform.open_url(url));
        return json(nullptr);
    }
    if (plugin == "process") {
        if (command == "exit") {
            auto code = TRY(args.optional<double>("code")).value_or(0);
            m_shell.exit(static_cast<int>(code));
            return json(nullptr);
        }
        if (command == "restart") {
            TRY_VOID(m_platform.restart());
            return json(nullptr);
        }
    }
    if (plugin == "dialog" && command == "open") {
        // Options are decoded before the flag is set, so a bad option still gets its error from
        // call(). After that the answer is left to the dialog.
        auto options = TRY(dialog_options(args));
        answered_later = true;
        m_platform.open_file_dialog(options, std::move(done));
        return json(nullptr);
    }
    // The file-system plugin offers only the byte read of the app scheme; writing
    // commands are not built so a page can never write into the home directory.
    return make_error(not_available(key));
}

// Handles the commands shared by the window and webview plugins. The first three groups take no
// label argument; the rest act on the window that label names. caller is the label of the window
// that made the call.
Result<json> Builtins::window_command(const std::string& command, const Args& args, const std::string& caller)
{
    if (command == "create_webview_window" || command == "create") {
        auto options = TRY(window_options(args));
        TRY_VOID(m_shell.create_window(options));
        return json(nullptr);
    }
    if (command == "get_all_windows" || command == "get_all_webviews") {
        json labels = json::array();
        for (const auto& label : m_shell.window_labels())
            labels.push_back(label);
        return labels;
    }
    if (command == "available_monitors" || command == "primary_monitor") {
        // A braced list of pairs that each start with a string becomes a JSON object, which is why
        // position and size nest as objects. A monitor without a name gets a null name, so the key
        // is present either way.
        auto to_json = [](const Monitor& m) {
            return json { { "name", m.name ? json(*m.name) : json(nullptr) },
                { "position", json { { "x", m.x }, { "y", m.y } } },
                { "size", json { { "width", m.width }, { "height", m.height } } },
                { "scaleFactor", m.scale_factor } };
        };
        if (command == "primary_monitor") {
            auto primary = TRY(m_shell.primary_monitor());
            return primary ? to_json(*primary) : json(nullptr);
        }
        json list = json::array();
        for (const auto& m : TRY(m_shell.available_monitors()))
            list.push_back(to_json(m));
        return list;
    }

    // An absent or null label means the calling window, so a page can act on its own window
    // without knowing its label.
    std::string label = TRY(args.optional<std::string>("label")).value_or(caller);
    if (command == "show")
        return done_or_null(m_shell.show(label));
    if (command == "hide")
        return done_or_null(m_shell.hide(label));
    if (command == "close")
        return done_or_null(m_shell.close(label));
    if (command == "destroy")
        return done_or_null(m_shell.destroy(label));
    if (command == "set_focus")
        return done_or_null(m_shell.set_focus(label));
    if (command == "center")
        return done_or_null(m_shell.center(label));
    if (command == "unminimize")
        return done_or_null(m_shell.unminimize(label));
    if (command == "set_fullscreen" || command == "set_always_on_top") {
        bool on = TRY(args.required<bool>("value"));
        return done_or_null(command == "set_fullscreen" ? m_shell.set_fullscreen(label, on) : m_shell.set_always_on_top(label, on));
    }
    if (command == "set_size") {
        double width = TRY(args.required<double>("width"));
        double height = TRY(args.required<double>("height"));
        return done_or_null(m_shell.set_size(label, width, height));
    }
    if (command == "set_position") {
        double x = TRY(args.required<double>("x"));
        double y = TRY(args.required<double>("y"));
        return done_or_null(m_shell.set_position(label, x, y));
    }
    if (command == "outer_position") {
        auto position = TRY(m_shell.outer_position(label));
        return json { { "x", position.x }, { "y", position.y } };
    }
    if (command == "inner_size") {
        auto size = TRY(m_shell.inner_size(label));
        return json { { "width", size.width }, { "height", size.height } };
    }
    if (command == "is_visible")
        return json(TRY(m_shell.is_visible(label)));
    // command holds only the part after the bar; args.command() is the full key, so the message
    // matches the one from run().
    return make_error(not_available(std::string(args.command())));
}

}
