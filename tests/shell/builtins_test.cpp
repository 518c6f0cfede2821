/*
 * Drives the shell's built-in commands without a real desktop and checks their answers and side
 * effects. A command goes in as a key, JSON arguments, a calling window label and an origin, and
 * its answer comes back through a callback. Requests to the desktop end up in a recording
 * platform, while events and the exit code are observed on a headless shell. Directories are
 * resolved under a temporary home.
 */
#include "shell/builtins.hpp"

#include "shell/headless_shell.hpp"
#include "support/temp_home.hpp"

#include <gtest/gtest.h>

namespace {

using json = nlohmann::ordered_json;
using shell::permissions::Origin;

// Stands in for the desktop: it records what was asked and performs nothing, so tests can check
// that a request arrived or that a refused one did not.
struct RecordingPlatform final : shell::BuiltinPlatform {
    std::vector<std::string> opened;
    std::optional<shell::FileDialogOptions> dialog;
    std::function<void(Result<json>)> dialog_done;
    int restarts { 0 };

    void open_file_dialog(const shell::FileDialogOptions& options, std::function<void(Result<json>)> done) override
    {
        dialog = options;
        // Keeping the callback leaves the dialog open until a test calls it, which plays the part
        // of the user choosing files.
        dialog_done = std::move(done);
    }
    VoidResult open_url(const std::string& url) override
    {
        opened.push_back(url);
        return {};
    }
    VoidResult restart() override
    {
        ++restarts;
        // Restart fails on purpose with a text of its own, so a test can see that the platform's
        // error reaches the caller unchanged.
        return make_error("sem reinício nos testes");
    }
};

// Members are constructed in the order they are declared, and the later ones use the earlier:
// paths needs home, and builtins needs shell, platform and paths. Keep that order when adding
// members. GoogleTest creates a new fixture for each test, so recorded calls do not leak between
// tests.
struct BuiltinsTest : ::testing::Test {
    test::TempDir home;
    shell::HeadlessShell shell { "/nonexistent" };
    RecordingPlatform platform;
    shell::AppPaths paths = shell::AppPaths::from_home(home.path());
    shell::Builtins builtins { shell, platform, paths };

    // Suits only commands that answer before call returns, because the callback captures local
    // variables by reference. It expects exactly one answer: a second one fails the count, and a
    // missing one fails it too and yields the error "sem resposta". The file dialog answers later,
    // so its test calls builtins directly.
    Result<json> call(const std::string& key, const json& args, const std::string& label = "main", Origin origin = Origin::Local)
    {
        std::optional<Result<json>> answer;
        int answers = 0;
        builtins.call(key, args, label, origin, [&](Result<json> r) {
            ++answers;
            answer = std::move(r);
        });
        EXPECT_EQ(answers, 1) << key;
        return answer.value_or(make_error("sem resposta"));
    }
};

TEST_F(BuiltinsTest, AnswersAndRefusalsAreExact)
{
    // The label and origin are those of the caller; a window that the command acts on is named
    // inside args.
    struct Case {
        const char* key;
        json args;
        const char* label;
        Origin origin;
        bool ok;
        json expected; // the value, or the error text
    };
    // The same version command succeeds from main but is refused for a remote origin or an
    // unlisted label, so permission depends on the caller as well as the command. Arguments are
    // checked before the window is looked up: set_fullscreen on projection complains about the
    // value although no window exists. A null event is a wrong type, not a missing key. For new
    // windows the address is checked first, so a foreign URL gets its own error and only a page of
    // the program reaches the headless refusal.
    const Case cases[] = {
        { "plugin:app|version", json::object(), "main", Origin::Local, true, "0.6.0" },
        { "plugin:app|name", json::object(), "projection", Origin::Local, true, "Projeção Orvalen" },
        { "plugin:app|identifier", json::object(), "velarim", Origin::Local, true, "app.orvalen.projecao" },
        { "plugin:app|bundle_type", json::object(), "main", Origin::Local, true, "appimage" },
        { "plugin:updater|check", json::object(), "main", Origin::Local, false,
            "O comando plugin:updater|check não está disponível nesta versão do programa" },
        { "plugin:app|version", json::object(), "main", Origin::Remote, false, "Command plugin:app|version not allowed by ACL" },
        { "plugin:app|version", json::object(), "other", Origin::Local, false, "Command plugin:app|version not allowed by ACL" },
        { "plugin:window|set_decorations", json { { "label", "main" }, { "value", true } }, "main", Origin::Local, false,
            "Command plugin:window|set_decorations not allowed by ACL" },
        { "plugin:fs|write_text_file", json { { "path", "/tmp/x" } }, "main", Origin::Local, false,
            "O comando plugin:fs|write_text_file não está disponível nesta versão do programa" },
        { "plugin:event|listen", json { { "event", "x" } }, "main", Origin::Local, true, nullptr },
        { "plugin:event|emit", json::object(), "main", Origin::Local, false, "command plugin:event|emit missing required key event" },
        { "plugin:window|show", json { { "label", "nope" } }, "main", Origin::Local, false, "janela não encontrada: nope" },
        { "plugin:window|hide", json::object(), "main", Origin::Local, false, "janela não encontrada: main" },
        { "plugin:window|set_fullscreen", json { { "label", "projection" } }, "main", Origin::Local, false,
            "command plugin:window|set_fullscreen missing required key value" },
        { "plugin:window|set_fullscreen", json { { "label", "projection" }, { "value", "yes" } }, "main", Origin::Local, false,
            "invalid args `value` for command `plugin:window|set_fullscreen`: invalid type: string \"yes\", expected a boolean" },
        { "plugin:window|set_size", json { { "label", "main" }, { "width", "800" }, { "height", 600 } }, "main", Origin::Local, false,
            "invalid args `width` for command `plugin:window|set_size`: invalid type: string \"800\", expected f64" },
        { "plugin:event|emit", json { { "event", nullptr } }, "main", Origin::Local, false,
            "invalid args `event` for command `plugin:event|emit`: invalid type: null, expected a string" },
        { "plugin:event|emit", json::array({ "x" }), "main", Origin::Local, false,
            "invalid args `args` for command `plugin:event|emit`: invalid type: sequence, expected a map" },
        { "plugin:dialog|open", json { { "filters", json::array({ { { "name", "Imagens" }, { "extensions", "png" } } }) } }, "main", Origin::Local, false,
            "invalid args `filters` for command `plugin:dialog|open`: invalid type: string \"png\", expected a sequence" },
        { "plugin:webview|create_webview_window", json { { "options", { { "label", "" } } } }, "main", Origin::Local, false,
            "invalid args `label` for command `plugin:webview|create_webview_window`: invalid value: string \"\", expected a non-empty string" },
        { "plugin:window|get_all_windows", json::object(), "main", Origin::Local, true, json::array() },
        { "plugin:window|available_monitors", json::object(), "main", Origin::Local, true, json::array() },
        { "plugin:webview|create_webview_window", json { { "options", { { "label", "x" }, { "url", "https://example.invalid/" } } } },
            "main", Origin::Local, false, "Endereço de janela não permitido: https://example.invalid/" },
        { "plugin:webview|create_webview_window", json { { "options", { { "label", "x" }, { "url", "index.html#/projection" } } } },
            "main", Origin::Local, false, "Janelas não estão disponíveis sem interface gráfica" },
        { "plugin:path|resolve_directory", json { { "directory", "tmp" } }, "main", Origin::Local, false, "Diretório desconhecido: tmp" },
        { "plugin:process|restart", json::object(), "main", Origin::Local, false, "sem reinício nos testes" },
    };
    for (const auto& c : cases) {
        auto result = call(c.key, c.args, c.label, c.origin);
        // Stops the test on a mismatch, because the lines below read the value or the error and
        // only one of them exists. The message picks the side that is present for the same reason.
        ASSERT_EQ(result.has_value(), c.ok) << c.key << " from " << c.label << ": " << (result ? result->dump() : result.error());
        if (c.ok) {
            EXPECT_EQ(*result, c.expected) << c.key;
        } else {
            EXPECT_EQ(result.error(), c.expected.get<std::string>()) << c.key;
        }
    }
}

TEST_F(BuiltinsTest, DirectoriesResolveFromTheHome)
{
    struct Case {
        const char* name;
        std::filesystem::path expected;
    };
    // These names are the exact spellings a page sends. An unknown one such as "tmp" is an error,
    // as the table of refusals above shows.
    const Case cases[] = {
        { "home", paths.home },
        { "appData", paths.appdata },
        { "appLocalData", paths.applocaldata },
        { "appConfig", paths.appconfig },
        { "appCache", paths.appcache },
        { "appLog", paths.applog },
        { "localData", paths.localdata },
    };
    for (const auto& c : cases) {
        auto result = call("plugin:path|resolve_directory", json { { "directory", c.name } });
        ASSERT_TRUE(result) << c.name << ": " << result.error();
        EXPECT_EQ(*result, c.expected.string()) << c.name;
        // The expected values come from the same paths object, so equality alone would not notice
        // paths built from the real user's home. The prefix check does.
        EXPECT_TRUE(std::string(*result).starts_with(home.path().string())) << c.name;
    }
}

TEST_F(BuiltinsTest, TheOpenerHandsOnlyWebMailAndPhoneAddressesToTheDesktop)
{
    struct Case {
        const char* url;
        bool opened;
    };
    // The scheme decides: http, https, mailto and tel pass, while local files, scripts and the
    // program's own pages are refused.
    const Case cases[] = {
        { "https://example.invalid/guia/", true },
        { "http://example.invalid/", true },
        { "mailto:ana@example.invalid", true },
        { "tel:+5511999999999", true },
        { "file:///etc/passwd", false },
        { "javascript:alert(1)", false },
        { "orvalen://app/index.html", false },
    };
    for (const auto& c : cases) {
        // One platform serves the whole loop, so the record is emptied to make the count below
        // belong to this address alone.
        platform.opened.clear();
        auto result = call("plugin:opener|open_url", json { { "url", c.url } });
        EXPECT_EQ(result.has_value(), c.opened) << c.url;
        // A refusal must also leave the platform untouched; returning an error after opening the
        // address would fail here.
        EXPECT_EQ(platform.opened.size(), c.opened ? 1u : 0u) << c.url;
        if (!c.opened) {
            EXPECT_EQ(result.error(), std::string("Endereço não permitido para abrir: ") + c.url);
        }
    }
}

TEST_F(BuiltinsTest, PageEventsReachNativeListenersAndEmitToDoesNot)
{
    std::vector<json> heard;
    shell.listen("projection-ready", [&](const json& payload) { heard.push_back(payload); });
    std::vector<std::string> delivered;
    shell.set_event_observer([&](const std::string& target, const std::string& event, const json&) {
        // An empty target means a broadcast and is written as "*", so the two kinds of delivery
        // can be told apart in the list.
        delivered.push_back((target.empty() ? "*" : target) + ":" + event);
    });
    ASSERT_TRUE(call("plugin:event|emit", json { { "event", "projection-ready" }, { "payload", { { "a", 1 } } } }, "projection"));
    ASSERT_TRUE(call("plugin:event|emit_to", json { { "target", "main" }, { "event", "projection-ready" }, { "payload", nullptr } }));
    // Runs queued work before the checks, so that a delivery still waiting is counted, including
    // one that should not have happened.
    shell.run_pending();
    // Both commands use the same event name, but only the broadcast may reach the native listener.
    // If emit_to reached it as well, there would be a second entry with a null payload.
    ASSERT_EQ(heard.size(), 1u);
    // The outer parentheses are required: the preprocessor would otherwise split the macro
    // argument at the comma inside the braces.
    EXPECT_EQ(heard[0], (json { { "a", 1 } }));
    EXPECT_EQ(delivered, (std::vector<std::string> { "*:projection-ready", "main:projection-ready" }));
}

TEST_F(BuiltinsTest, TheFileDialogAnswersWhenTheUserIsDone)
{
    std::optional<Result<json>> answer;
    builtins.call("plugin:dialog|open",
        json { { "multiple", true }, { "title", "Imagens" }, { "filters", json::array({ { { "name", "Imagens" }, { "extensions", { "png", "jpg" } } } }) } },
        "main", Origin::Local, [&](Result<json> r) { answer = std::move(r); });
    // Opening the dialog must not answer by itself; the page keeps waiting until the user has
    // finished.
    EXPECT_FALSE(answer);
    ASSERT_TRUE(platform.dialog);
    EXPECT_TRUE(platform.dialog->multiple);
    EXPECT_EQ(platform.dialog->title, "Imagens");
    ASSERT_EQ(platform.dialog->filters.size(), 1u);
    EXPECT_EQ(platform.dialog->filters[0].extensions, (std::vector<std::string> { "png", "jpg" }));
    platform.dialog_done(json::array({ "/tmp/a.png" }));
    // There are two layers to check: the optional tells whether an answer came, and the Result
    // inside it whether that answer is a success. The double dereference below needs both.
    ASSERT_TRUE(answer && *answer);
    EXPECT_EQ(**answer, json::array({ "/tmp/a.png" }));
}

TEST_F(BuiltinsTest, ProcessExitEndsTheLoopWithTheCode)
{
    // The command only records the code in the shell and does not end the process, so the test can
    // go on and read it.
    ASSERT_TRUE(call("plugin:process|exit", json { { "code", 3 } }));
    EXPECT_EQ(shell.exit_code(), 3);
}

TEST(AppPageUrl, OnlyPagesOfTheProgram)
{
    struct Case {
        const char* page;
        const char* expected; // nullptr: refused
    };
    const Case cases[] = {
        { "index.html", "orvalen://app/index.html" },
        { "/index.html#/projection", "orvalen://app/index.html#/projection" },
        { "orvalen://app/remote.html", "orvalen://app/remote.html" },
        { "index.html?a=b:c", "orvalen://app/index.html?a=b:c" },
        { "https://example.invalid/", nullptr },
        { "javascript:alert(1)", nullptr },
        { "file:///etc/passwd", nullptr },
        { "orvalen-file://localhost/etc/passwd", nullptr },
    };
    for (const auto& c : cases) {
        auto url = shell::app_page_url(c.page);
        // A null expectation stands for a refusal. Stopping here on a mismatch keeps the
        // dereference below from reading an empty result.
        ASSERT_EQ(url.has_value(), c.expected != nullptr) << c.page;
        if (c.expected) {
            EXPECT_EQ(*url, c.expected) << c.page;
        }
    }
}

}
