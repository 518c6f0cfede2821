#include "shell/builtins.hpp"

#include "config/build_settings.hpp"
#include "shell/updater_plugin.hpp"

#include <cmath>

namespace shell {

namespace {

std::string not_available(const std::string& key)
{
    return "O comando " + key + " não está disponível nesta versão do programa";
}

std::string missing_key(const std::string& key, std::string_view name)
{
    return "command " + key + " missing required key " + std::string(name);
}

std::string invalid_arg(const std::string& key, std::string_view name, std::string_view expected)
{
    return "invalid args `" + std::string(name) + "` for command `" + key + "`: expected " + std::string(expected);
}

const json* member(const json& args, std::string_view name)
{
    if (!args.is_object())
        return nullptr;
    auto it = args.find(name);
    if (it == args.end() || it->is_null())
        return nullptr;
    return &*it;
}

Result<std::string> required_string(const json& args, const std::string& key, std::string_view name)
{
    const json* value = member(args, name);
    if (!value)
        return make_error(missing_key(key, name));
    if (!value->is_string())
        return make_error(invalid_arg(key, name, "a string"));
    return value->get<std::string>();
}

Result<std::optional<std::string>> optional_string(const json& args, const std::string& key, std::string_view name)
{
    const json* value = member(args, name);
    if (!value)
        return std::optional<std::string> {};
    if (!value->is_string())
        return make_error(invalid_arg(key, name, "a string"));
    return std::optional<std::string>(value->get<std::string>());
}

Result<bool> bool_or(const json& args, const std::string& key, std::string_view name, bool fallback)
{
    const json* value = member(args, name);
    if (!value)
        return fallback;
    if (!value->is_boolean())
        return make_error(invalid_arg(key, name, "a boolean"));
    return value->get<bool>();
}

Result<std::optional<double>> optional_number(const json& args, const std::string& key, std::string_view name)
{
    const json* value = member(args, name);
    if (!value)
        return std::optional<double> {};
    if (!value->is_number() || !std::isfinite(value->get<double>()))
        return make_error(invalid_arg(key, name, "a number"));
    return std::optional<double>(value->get<double>());
}

Result<double> required_number(const json& args, const std::string& key, std::string_view name)
{
    auto value = TRY(optional_number(args, key, name));
    if (!value)
        return make_error(missing_key(key, name));
    return *value;
}

Result<json> done_or_null(VoidResult result)
{
    if (!result)
        return make_error(result.error());
    return json(nullptr);
}

Result<WindowOptions> window_options(const json& args, const std::string& key)
{
    const json* options = member(args, "options");
    if (!options)
        return make_error(missing_key(key, "options"));
    if (!options->is_object())
        return make_error(invalid_arg(key, "options", "a map"));
    WindowOptions out;
    out.label = TRY(required_string(*options, key, "label"));
    if (out.label.empty())
        return make_error(invalid_arg(key, "label", "a non-empty string"));
    out.url = TRY(optional_string(*options, key, "url")).value_or("index.html");
    out.title = TRY(optional_string(*options, key, "title")).value_or("");
    out.x = TRY(optional_number(*options, key, "x"));
    out.y = TRY(optional_number(*options, key, "y"));
    out.width = TRY(optional_number(*options, key, "width"));
    out.height = TRY(optional_number(*options, key, "height"));
    out.visible = TRY(bool_or(*options, key, "visible", out.visible));
    out.decorations = TRY(bool_or(*options, key, "decorations", out.decorations));
    out.resizable = TRY(bool_or(*options, key, "resizable", out.resizable));
    out.always_on_top = TRY(bool_or(*options, key, "alwaysOnTop", out.always_on_top));
    out.focus = TRY(bool_or(*options, key, "focus", out.focus));
    out.fullscreen = TRY(bool_or(*options, key, "fullscreen", out.fullscreen));
    out.skip_taskbar = TRY(bool_or(*options, key, "skipTaskbar", out.skip_taskbar));
    out.center = TRY(bool_or(*options, key, "center", out.center));
    TRY(app_page_url(out.url));
    return out;
}

Result<FileDialogOptions> dialog_options(const json& args, const std::string& key)
{
    FileDialogOptions out;
    out.multiple = TRY(bool_or(args, key, "multiple", false));
    out.directory = TRY(bool_or(args, key, "directory", false));
    out.title = TRY(optional_string(args, key, "title"));
    if (const json* filters = member(args, "filters")) {
        if (!filters->is_array())
            return make_error(invalid_arg(key, "filters", "a sequence"));
        for (const json& filter : *filters) {
            FileDialogFilter f;
            f.name = TRY(optional_string(filter, key, "name")).value_or("");
            if (const json* extensions = member(filter, "extensions")) {
                if (!extensions->is_array())
                    return make_error(invalid_arg(key, "extensions", "a sequence"));
                for (const json& ext : *extensions) {
                    if (!ext.is_string())
                        return make_error(invalid_arg(key, "extensions", "a string"));
                    f.extensions.push_back(ext.get<std::string>());
                }
            }
            out.filters.push_back(std::move(f));
        }
    }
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
    if (!answered_later)
        done(std::move(result));
}

Result<json> Builtins::run(const std::string& key, const json& args, const std::string& window_label, Done& done, bool& answered_later)
{
    auto bar = key.find('|');
    std::string plugin = key.substr(7, bar - 7);
    std::string command = key.substr(bar + 1);

    if (plugin == "event") {
        if (command == "listen" || command == "unlisten")
            return json(nullptr); // listening is page-local
        std::string event = TRY(required_string(args, key, "event"));
        json payload = args.is_object() && args.contains("payload") ? args["payload"] : json(nullptr);
        if (command == "emit") {
            m_emit_all(window_label, event, payload);
            return json(nullptr);
        }
        if (command == "emit_to") {
            std::string target = TRY(required_string(args, key, "target"));
            m_emit_to(window_label, target, event, payload);
            return json(nullptr);
        }
    }
    if (plugin == "window" || plugin == "webview")
        return window_command(command, key, args, window_label);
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
        answered_later = true;
        if (command == "check")
            m_updater->check(std::move(done));
        else
            m_updater->download_and_install(args, window_label, std::move(done));
        return json(nullptr);
    }
    if (plugin == "path" && command == "resolve_directory") {
        std::string directory = TRY(required_string(args, key, "directory"));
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
        std::string url = TRY(required_string(args, key, "url"));
        if (!permissions::opener_allows(url))
            return make_error("Endereço não permitido para abrir: " + url);
        TRY_VOID(m_platform.open_url(url));
        return json(nullptr);
    }
    if (plugin == "process") {
        if (command == "exit") {
            auto code = TRY(optional_number(args, key, "code")).value_or(0);
            m_shell.exit(static_cast<int>(code));
            return json(nullptr);
        }
        if (command == "restart") {
            TRY_VOID(m_platform.restart());
            return json(nullptr);
        }
    }
    if (plugin == "dialog" && command == "open") {
        auto options = TRY(dialog_options(args, key));
        answered_later = true;
        m_platform.open_file_dialog(options, std::move(done));
        return json(nullptr);
    }
    // The file-system plugin offers only the byte read of the app scheme; writing
    // commands are not built so a page can never write into the home directory.
    return make_error(not_available(key));
}

Result<json> Builtins::window_command(const std::string& command, const std::string& key, const json& args, const std::string& caller)
{
    if (command == "create_webview_window" || command == "create") {
        auto options = TRY(window_options(args, key));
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

    std::string label = TRY(optional_string(args, key, "label")).value_or(caller);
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
        const json* value = member(args, "value");
        if (!value)
            return make_error(missing_key(key, "value"));
        if (!value->is_boolean())
            return make_error(invalid_arg(key, "value", "a boolean"));
        bool on = value->get<bool>();
        return done_or_null(command == "set_fullscreen" ? m_shell.set_fullscreen(label, on) : m_shell.set_always_on_top(label, on));
    }
    if (command == "set_size") {
        double width = TRY(required_number(args, key, "width"));
        double height = TRY(required_number(args, key, "height"));
        return done_or_null(m_shell.set_size(label, width, height));
    }
    if (command == "set_position") {
        double x = TRY(required_number(args, key, "x"));
        double y = TRY(required_number(args, key, "y"));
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
    return make_error(not_available(key));
}

}
