/*
 * Drives the update commands from check to the swapped file on disk. publish puts a signed
 * AppImage and its manifest on the fake server, call sends a command through the built-ins and
 * pumps the shell until the answer is in, and the rid returned by a check names the update to
 * install. Download events are collected on the side through a shell observer. The tests then
 * compare the file standing in for the running program with what should have happened to it.
 */
#include "shell/updater_plugin.hpp"

#include "shell/builtins.hpp"
#include "shell/headless_shell.hpp"
#include "support/fake_songs_service.hpp"
#include "support/minisign_keys.hpp"
#include "support/packed_appimage.hpp"
#include "support/temp_home.hpp"

#include <gtest/gtest.h>

#include <fstream>
#include <random>
#include <sstream>

namespace {

namespace fs = std::filesystem;
using json = nlohmann::ordered_json;
using shell::permissions::Origin;
using test::FakeResponse;

// A file that cannot be opened reads as an empty string, so a vanished program file fails the
// comparison with "0.6.0" or the new content.
std::string read_text(const fs::path& path)
{
    std::ifstream in(path, std::ios::binary);
    std::stringstream buffer;
    buffer << in.rdbuf();
    return buffer.str();
}

// Answers at once and does nothing: a file dialog ends with a JSON null, and opening an address or
// restarting reports success, so no command can touch the desktop or the test process.
struct NoPlatform final : shell::BuiltinPlatform {
    void open_file_dialog(const shell::FileDialogOptions&, std::function<void(Result<json>)> done) override { done(json(nullptr)); }
    VoidResult open_url(const std::string&) override { return {}; }
    VoidResult restart() override { return {}; }
};

// The stable channel as the pages drive it: the built-ins check and
// download_and_install against a fake release server, with the network work
// run inline and the answers delivered on the (test's) main thread.
struct UpdaterPluginTest : ::testing::Test {
    // Stays the first member: the keys, the built-ins' paths and the running file are derived from
    // it, and as members are destroyed in reverse order its folder outlives them.
    test::TempDir dir;
    test::FakeSongsService release;
    test::MinisignKeys keys { dir / "keys" };
    shell::HeadlessShell shell { "/nonexistent" };
    NoPlatform platform;
    shell::Builtins builtins { shell, platform, shell::AppPaths::from_home(dir.path()) };
    fs::path running = dir / "Orvalen.AppImage";
    std::vector<std::pair<std::string, json>> events;

    void SetUp() override
    {
        std::ofstream(running) << "0.6.0";
        shell.set_event_observer([this](const std::string& target, const std::string& event, const json& payload) {
            if (event == shell::UPDATER_DOWNLOAD_EVENT)
                events.emplace_back(target, payload);
        });
        shell::UpdaterPluginConfig config;
        config.endpoint = release.base_url() + "/projecao/latest.json";
        config.pubkey = keys.public_key_base64();
        config.current_version = "0.6.0";
        // The last callable names the file to be replaced. It points at the temporary one, so an
        // install never reaches the test binary.
        builtins.set_updater(std::make_shared<shell::UpdaterPlugin>(
            shell, config, [](std::function<void()> fn) { fn(); }, [this] { return std::optional<std::string>(running.string()); }));
    }

    // Turns the callback style into a plain return value. The callback writes to a local by
    // reference, so the function may not return before it has run, which is what run_until waits
    // for. The extra run_pending works off what is still queued, so that late events are recorded
    // before the test looks at them.
    Result<json> call(const std::string& key, const json& args = json::object())
    {
        std::optional<Result<json>> answer;
        builtins.call(key, args, "main", Origin::Local, [&](Result<json> r) { answer = std::move(r); });
        shell.run_until([&] { return answer.has_value(); });
        shell.run_pending();
        return std::move(*answer);
    }

    // Publishes version with an AppImage of content, signed as `signed_content`.
    void publish(const std::string& version, const std::string& content, std::optional<std::string> signed_content = std::nullopt)
    {
        // The signature is made over this file while the server delivers content, so passing a
        // different signed_content yields a download whose signature does not fit. The temporary
        // stream closes before the signing reads the file.
        fs::path file = dir / "artefato";
        std::ofstream(file, std::ios::binary) << signed_content.value_or(content);
        release.set("/projecao/download/Orvalen.AppImage", FakeResponse { 200, content, "application/octet-stream" });
        json manifest = { { "version", version }, { "notes", "Novidades" }, { "pub_date", "2025-01-01T00:00:00Z" },
            { "platforms", { { "linux-x86_64", { { "signature", keys.sign_base64(file, test::SignatureKind::Prehashed) },
                                                     { "url", release.base_url() + "/projecao/download/Orvalen.AppImage" } } } } } };
        release.set_json("/projecao/latest.json", manifest);
    }
};

TEST_F(UpdaterPluginTest, ANewerStableReleaseIsDownloadedVerifiedAndSwappedIn)
{
    const std::string content = test::pack_appimage(dir / "nova.AppImage", "#!/bin/sh\n", "0.7.0");
    publish("v0.7.0", content);
    auto update = call("plugin:updater|check");
    ASSERT_TRUE(update) << update.error();
    ASSERT_TRUE(update->is_object()) << update->dump();
    EXPECT_EQ((*update)["version"], "v0.7.0");
    EXPECT_EQ((*update)["currentVersion"], "0.6.0");
    EXPECT_EQ((*update)["body"], "Novidades");
    EXPECT_EQ((*update)["date"], "2025-01-01T00:00:00Z");

    auto installed = call("plugin:updater|download_and_install", { { "rid", (*update)["rid"] } });
    ASSERT_TRUE(installed) << installed.error();
    EXPECT_TRUE(installed->is_null());
    EXPECT_EQ(read_text(running), content);
    EXPECT_EQ(read_text(running.string() + ".bak"), "0.6.0");
    // The old file was written by a plain ofstream, which sets no execute bit, so the bit has to
    // come from the installation.
    EXPECT_NE(fs::status(running).permissions() & fs::perms::others_exec, fs::perms::none);

    // Started, at least one Progress and Finished make three; the assertion also guards the front
    // and back calls below.
    ASSERT_GE(events.size(), 3u);
    EXPECT_EQ(events.front().first, "main");
    EXPECT_EQ(events.front().second.dump(), R"({"event":"Started","data":{"contentLength":)" + std::to_string(content.size()) + "}}");
    uint64_t received = 0;
    // Leaves out the first and last event: with five events it visits 1, 2 and 3. The number of
    // chunks is left open and just their sum must equal the size.
    for (size_t i = 1; i + 1 < events.size(); ++i) {
        EXPECT_EQ(events[i].second["event"], "Progress");
        received += events[i].second["data"]["chunkLength"].get<uint64_t>();
    }
    EXPECT_EQ(received, content.size());
    EXPECT_EQ(events.back().second.dump(), R"({"event":"Finished"})");

    auto again = call("plugin:updater|download_and_install", { { "rid", (*update)["rid"] } });
    ASSERT_FALSE(again) << "an installed update is forgotten";
}

// Having nothing to offer is a success with a null value, for an equal version as for HTTP 204. A
// manifest that is unusable, or that lacks this platform, is an error instead. Prefixes are
// compared because some messages go on with further detail.
TEST_F(UpdaterPluginTest, NothingNewerAndBrokenManifests)
{
    publish("0.6.0", "x");
    auto same = call("plugin:updater|check");
    ASSERT_TRUE(same) << same.error();
    EXPECT_TRUE(same->is_null());

    release.set("/projecao/latest.json", FakeResponse { 204, "", "text/plain" });
    auto none = call("plugin:updater|check");
    ASSERT_TRUE(none);
    EXPECT_TRUE(none->is_null());

    struct Case {
        const char* name;
        FakeResponse response;
        const char* prefix;
    };
    const Case cases[] = {
        { "server error", FakeResponse { 500, "", "text/plain" }, "Erro ao verificar atualização: HTTP 500 Internal Server Error" },
        { "HTML", FakeResponse { 200, "<html></html>", "text/html" }, "Manifesto de atualização inválido: " },
        { "bad version", FakeResponse { 200, R"({"version":"sete"})" }, "Versão inválida no manifesto: " },
        { "other platform", FakeResponse { 200, R"({"version":"1.0.0","platforms":{"windows-x86_64":{"url":"u","signature":"s"}}})" },
            "Nenhuma atualização para esta plataforma (linux-x86_64)" },
    };
    for (const auto& c : cases) {
        release.set("/projecao/latest.json", c.response);
        auto failed = call("plugin:updater|check");
        ASSERT_FALSE(failed) << c.name;
        EXPECT_TRUE(failed.error().starts_with(c.prefix)) << c.name << ": " << failed.error();
    }
}

// An offer rests on the manifest alone, so both cases pass the check and must fail during the
// install. The tampered file keeps its length of 5000 and differs in one byte, which leaves the
// signature to tell. The older one is correctly signed and announced as 0.7.0, yet contains 0.5.0,
// which is below the running 0.6.0.
TEST_F(UpdaterPluginTest, ATamperedOrOlderDownloadIsNotInstalled)
{
    std::string genuine(5000, 'g');
    std::string tampered = genuine;
    tampered[100] = 'h';
    struct Case {
        const char* name;
        std::string served;
        std::string signed_content;
        const char* error;
    };
    // The manifest's word is not the file's: a signed AppImage of an older
    // version than the running one is refused whatever the manifest says.
    const std::string older = test::pack_appimage(dir / "antiga.AppImage", "#!/bin/sh\n", "0.5.0");
    const Case cases[] = {
        { "tampered", tampered, genuine, "Assinatura nao confere — artefato rejeitado" },
        { "older than announced", older, older, "Versão baixada (0.5.0) não é mais nova que a versão em uso (0.6.0) — atualização recusada" },
    };
    for (const auto& c : cases) {
        publish("0.7.0", c.served, c.signed_content);
        auto update = call("plugin:updater|check");
        ASSERT_TRUE(update && update->is_object()) << c.name;
        auto rejected = call("plugin:updater|download_and_install", { { "rid", (*update)["rid"] } });
        ASSERT_FALSE(rejected) << c.name;
        EXPECT_EQ(rejected.error(), c.error) << c.name;
        // A refusal must leave the running file as it was and no half-finished .new file beside
        // it.
        EXPECT_EQ(read_text(running), "0.6.0") << c.name;
        EXPECT_FALSE(fs::exists(running.string() + ".new")) << c.name;
    }

    // The rid has to belong to an update that a check offered. Without arguments, call sends an
    // empty object, so the error names the absent key.
    auto unknown = call("plugin:updater|download_and_install", { { "rid", 999 } });
    ASSERT_FALSE(unknown);
    auto missing = call("plugin:updater|download_and_install");
    ASSERT_FALSE(missing);
    EXPECT_EQ(missing.error(), "command plugin:updater|download_and_install missing required key rid");
}

}
