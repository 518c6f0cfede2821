// The real program (test build) against fakes of the maker's services on
// 127.0.0.1, reached through ORVALEN_TEST_SETTINGS: the crash report of a run
// that died is offered by the next run and sent from its dialog; a beta update
// is refused when tampered with, then downloaded with the banner's progress,
// swapped into the running AppImage and started by the restart; the test build
// packed as an AppImage replaces its own file the same way.
#include "support/fake_songs_service.hpp"
#include "support/minisign_keys.hpp"
#include "support/packed_appimage.hpp"
#include "support/program_driver.hpp"
#include "support/runner.hpp"
#include "support/temp_home.hpp"

#include <gtest/gtest.h>

#include <csignal>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <thread>

namespace {

namespace fs = std::filesystem;
using json = nlohmann::ordered_json;
using test::FakeResponse;
using test::INVOKE;
using test::ProgramDriver;
using test::read_text;
using test::write_text;

constexpr const char* ARTEFACT = "/projecao/download/Orvalen-Linux-beta.AppImage";
constexpr const char* SIGNATURE_ERROR = "Assinatura nao confere — artefato rejeitado";

// A page expression: the button of `scope` whose text is `text`.
std::string button(const std::string& scope, const std::string& text)
{
    return "[...document.querySelectorAll(" + json(scope + " button").dump() + ")].find((b) => b.textContent.trim() === "
        + json(text).dump() + ")";
}

struct DiagnosticsScreenTest : ::testing::Test {
    // Webhooks, probes and the songs service.
    test::FakeSongsService services;
    test::FakeSongsService release;
    test::TempDir work;
    std::unique_ptr<ProgramDriver> program;
    fs::path artifacts { ORVALEN_ARTIFACTS_DIR };

    void SetUp() override
    {
        if (!std::getenv("DISPLAY"))
            FAIL() << "sem DISPLAY: rode sob tests/e2e/with-display";
        FakeResponse no_content;
        no_content.status = 204;
        services.set("/generate_204", no_content);
    }

    // Every address of the maker on a fake, plus `more` lines.
    ProgramDriver::Environment environment(const std::string& more = "", ProgramDriver::Environment extra = {}) const
    {
        std::string lines = "songs_service_url=" + services.base_url() + "\n"
            + "webhook_base_url=" + services.base_url() + "\n"
            + "guide_site_url=" + services.base_url() + "\n"
            + "connectivity_probe_url=" + services.base_url() + "/generate_204\n"
            + "clock_probe_url=" + services.base_url() + "/generate_204\n"
            + "release_base_url=" + release.base_url() + "/projecao/\n" + more;
        extra.emplace_back("ORVALEN_TEST_SETTINGS", lines);
        return extra;
    }

    void start(const ProgramDriver::Environment& env, const ProgramDriver::Prepare& prepare = {})
    {
        auto launched = ProgramDriver::launch(ORVALEN_TEST_PROGRAM, prepare, env);
        ASSERT_TRUE(launched) << launched.error();
        program = std::move(*launched);
        auto page = program->wait_for_page("main");
        ASSERT_TRUE(page) << page.error() << "\n" << program->output();
    }

    void wait_until(const std::string& script, std::chrono::seconds deadline = std::chrono::seconds(30))
    {
        auto reached = program->wait_until("main", script, deadline);
        ASSERT_TRUE(reached) << reached.error() << "\n" << program->output();
    }

    json eval(const std::string& script)
    {
        auto value = program->eval("main", INVOKE + script);
        EXPECT_TRUE(value) << value.error();
        return value ? *value : json();
    }

    std::vector<test::RecordedRequest> requests_to(const test::FakeSongsService& fake, const std::string& target) const
    {
        std::vector<test::RecordedRequest> out;
        for (auto& request : fake.requests()) {
            if (request.target == target)
                out.push_back(std::move(request));
        }
        return out;
    }
};

TEST_F(DiagnosticsScreenTest, ACrashOfThePreviousRunIsOfferedOnlineAndSentWithTheHomeRedacted)
{
    // The background uploader must not take the report before the operator:
    // until then the webhook answers an error that keeps the file.
    FakeResponse unavailable;
    unavailable.status = 503;
    unavailable.body = "{}";
    services.set("/webhook/crash-report", unavailable);
    start(environment());

    // An action that names a file in the home folder, then a real crash.
    const std::string song = program->home().string() + "/Músicas/hino.mp3";
    json logged = eval("return await invoke('log_action', { action: 'play_audio', details: JSON.stringify({ path: " + json(song).dump() + " }) });");
    ASSERT_EQ(logged["ok"], true) << logged.dump();
    ASSERT_EQ(kill(program->pid(), SIGSEGV), 0);
    auto status = program->wait_exit();
    ASSERT_TRUE(status) << program->output();
    EXPECT_EQ(*status, -SIGSEGV) << program->output();
    const fs::path report_file = program->data_dir() / "crash_report.json";
    ASSERT_TRUE(fs::exists(report_file)) << program->output();
    json stored = json::parse(read_text(report_file));
    ASSERT_NE(stored.dump().find(song), std::string::npos) << "o relatório guardado tem o caminho como estava: " << stored.dump();

    auto again = program->relaunch();
    ASSERT_TRUE(again) << again.error();
    ASSERT_TRUE(program->wait_for_page("main")) << program->output();
    const std::string dialog = "[role=dialog][aria-labelledby=crash-report-title]";
    wait_until("const d = document.querySelector(" + json(dialog).dump() + ");\n"
        "return navigator.onLine && d !== null && d.textContent.includes('Fechamento inesperado detectado') && d.textContent.includes("
        + json("ID: " + stored["report_id"].get<std::string>()).dump() + ");");
    // On screen once the splash has faded away.
    wait_until("return document.querySelector('[data-testid=splash]') === null;");
    auto shown = program->wait_clickable(button(dialog, "Enviar novamente"));
    ASSERT_TRUE(shown) << shown.error();
    EXPECT_TRUE(program->screenshot(artifacts / "crash-report-dialog.png"));

    FakeResponse created;
    created.status = 201;
    created.body = "{}";
    services.set("/webhook/crash-report", created);
    ASSERT_TRUE(program->click_element(button(dialog, "Enviar novamente")));
    wait_until("return document.querySelector(" + json(dialog).dump() + ") === null;");
    EXPECT_FALSE(fs::exists(report_file)) << program->output();

    // The accepted request is the last one; it carries the report with the home
    // path and the user name taken out.
    auto sent = requests_to(services, "/webhook/crash-report");
    ASSERT_FALSE(sent.empty());
    const std::string body = sent.back().body;
    EXPECT_EQ(body.find(program->home().string()), std::string::npos) << body;
    EXPECT_EQ(body.find(program->home().filename().string()), std::string::npos) << body;
    json payload = json::parse(body);
    EXPECT_EQ(payload["report"]["report_id"], stored["report_id"]) << body;
    bool found = false;
    for (const auto& entry : payload["report"]["action_log"]) {
        if (entry["action"] == "play_audio") {
            found = true;
            EXPECT_EQ(entry["details"], json({ { "path", "~/Músicas/hino.mp3" } }).dump()) << body;
        }
    }
    EXPECT_TRUE(found) << body;
}

// The operator has turned the beta channel on.
VoidResult beta_channel_on(const fs::path& home)
{
    auto out = test::run_runner(ORVALEN_CMD, home, { "save_setting", R"({"key":"betaChannel","value":"true"})" });
    if (test::runner_answer(out) != "ok null")
        return make_error("save_setting falhou: " + out);
    return {};
}

// The next version as a real AppImage: our runtime in front of a folder whose
// AppRun marks its start with the AppImage it was started from, stamped with
// the version the beta manifest offers; random bytes inside keep it past the
// size floor.
std::string packed_next_version(const fs::path& work)
{
    return test::pack_appimage(work / "proxima.AppImage",
        "#!/bin/sh\nprintf '%s' \"$APPIMAGE\" > \"$HOME/nova-versao-iniciada\"\nexit 0\n", "0.7.0-beta.1", 1280 * 1024);
}

TEST_F(DiagnosticsScreenTest, ABetaUpdateIsRefusedWhenTamperedThenDownloadedSwappedAndStarted)
{
    test::MinisignKeys keys(work / "keys");
    const std::string good = packed_next_version(work.path());
    write_text(work / "artefact", good);
    const std::string signature = keys.sign_base64(work / "artefact", test::SignatureKind::Prehashed);
    std::string tampered = good;
    tampered[tampered.size() / 2] ^= 0x01;

    release.set_json("/projecao/latest-beta.json", { { "version", "0.7.0-beta.1" } });
    FakeResponse served;
    served.content_type = "application/octet-stream";
    served.body = tampered;
    release.set(ARTEFACT, served);
    FakeResponse sig;
    sig.content_type = "text/plain";
    sig.body = signature;
    release.set(std::string(ARTEFACT) + ".sig", sig);

    const fs::path app_dir = work / "app";
    fs::create_directories(app_dir);
    const fs::path running = app_dir / "Orvalen.AppImage";
    const std::string old_version = "a versão em uso";
    write_text(running, old_version);
    fs::permissions(running, fs::perms::owner_read | fs::perms::owner_write, fs::perm_options::replace);

    start(environment("update_public_key=" + keys.public_key_base64() + "\n", { { "APPIMAGE", running.string() } }), beta_channel_on);

    // The scheduled check finds the beta.
    const std::string banner = "[data-testid=update-banner]";
    wait_until("const b = document.querySelector(" + json(banner).dump() + ");\n"
        "return b !== null && b.dataset.status === 'available' && b.textContent.includes('Nova versão 0.7.0-beta.1 disponível');");
    EXPECT_TRUE(program->screenshot(artifacts / "update-available.png"));

    // A tampered artefact: the banner says why, the running file is untouched.
    ASSERT_TRUE(program->click_element(button(banner, "Atualizar agora")));
    wait_until("const b = document.querySelector(" + json(banner).dump() + ");\n"
        "return b !== null && b.dataset.status === 'error' && b.textContent.includes(" + json(SIGNATURE_ERROR).dump() + ");");
    EXPECT_TRUE(program->screenshot(artifacts / "update-tampered.png"));
    EXPECT_EQ(read_text(running), old_version);
    EXPECT_FALSE(fs::exists(app_dir / "Orvalen.AppImage.new"));
    EXPECT_FALSE(fs::exists(app_dir / "Orvalen.AppImage.bak"));

    // The good artefact, held at half way so the banner's progress can be seen.
    served.body = good;
    served.misbehaviour = test::Misbehaviour::PauseMidBody;
    release.set(ARTEFACT, served);
    ASSERT_TRUE(program->click_element(button(banner, "Tentar novamente")));
    wait_until("const b = document.querySelector(" + json(banner).dump() + ");\n"
        "return b !== null && b.dataset.status === 'downloading' && b.textContent.includes('Baixando atualização...50%')"
        " && b.querySelector('progress').value === 50;");
    EXPECT_TRUE(program->screenshot(artifacts / "update-downloading.png"));
    release.release_stalls();

    // Swapped in, then started by the restart: the running file is the new
    // version (executable) and the old one waits as ".bak".
    auto status = program->wait_exit();
    ASSERT_TRUE(status) << "o programa não reiniciou:\n" << program->output();
    EXPECT_EQ(*status, 0) << program->output();
    EXPECT_EQ(read_text(program->home() / "nova-versao-iniciada"), running.string()) << program->output();
    EXPECT_EQ(read_text(running), good);
    EXPECT_NE(fs::status(running).permissions() & fs::perms::owner_exec, fs::perms::none);
    EXPECT_EQ(read_text(app_dir / "Orvalen.AppImage.bak"), old_version);
    EXPECT_FALSE(fs::exists(app_dir / "Orvalen.AppImage.new"));

    // The next start of the program removes the old version.
    auto again = program->relaunch();
    ASSERT_TRUE(again) << again.error();
    EXPECT_FALSE(fs::exists(app_dir / "Orvalen.AppImage.bak")) << program->output();
    EXPECT_EQ(read_text(running), good);
}

// The test build packed as the program is distributed, started from its
// AppImage file as a user starts it: it says it is an AppImage, runs from its
// image, and a beta update replaces the file, whose restart starts the new
// AppImage; the first run's mount goes when the program ends.
TEST_F(DiagnosticsScreenTest, ThePackagedProgramReplacesItsOwnAppImage)
{
    test::MinisignKeys keys(work / "keys");
    const std::string next = packed_next_version(work.path());
    ASSERT_GT(next.size(), 1024u * 1024u);
    write_text(work / "artefact", next);
    release.set_json("/projecao/latest-beta.json", { { "version", "0.7.0-beta.1" } });
    release.set(ARTEFACT, FakeResponse { 200, next, "application/octet-stream" });
    release.set(std::string(ARTEFACT) + ".sig", FakeResponse { 200, keys.sign_base64(work / "artefact", test::SignatureKind::Prehashed), "text/plain" });

    const fs::path app_dir = work / "app";
    fs::create_directories(app_dir);
    const fs::path running = app_dir / "Orvalen.AppImage";
    fs::copy_file(ORVALEN_TEST_APPIMAGE, running);
    const std::string packaged = read_text(running);

    // No APPIMAGE from the test: the AppImage's runtime sets it.
    auto launched = ProgramDriver::launch(running, beta_channel_on, environment("update_public_key=" + keys.public_key_base64() + "\n"));
    ASSERT_TRUE(launched) << launched.error();
    program = std::move(*launched);
    ASSERT_TRUE(program->wait_for_page("main")) << program->output();

    json bundle = eval("return await invoke('plugin:app|bundle_type', {});");
    EXPECT_EQ(bundle["ok"], true) << bundle.dump();
    EXPECT_EQ(bundle["value"], "appimage") << bundle.dump();
    // The program runs from the image's folder (mounted, or copied where FUSE
    // cannot mount), under the id that was started.
    const fs::path exe = fs::read_symlink("/proc/" + std::to_string(program->pid()) + "/exe");
    const std::string mount = exe.parent_path().parent_path().parent_path().string();
    EXPECT_EQ(exe.filename(), "projecao-orvalen-test") << exe;
    EXPECT_TRUE(fs::exists(fs::path(mount) / "AppRun")) << exe;
    EXPECT_NE(read_text("/proc/" + std::to_string(program->pid()) + "/environ").find(std::string("APPIMAGE=") + running.string() + '\0'), std::string::npos);

    const std::string banner = "[data-testid=update-banner]";
    wait_until("const b = document.querySelector(" + json(banner).dump() + ");\n"
        "return b !== null && b.dataset.status === 'available' && b.textContent.includes('Nova versão 0.7.0-beta.1 disponível');");
    ASSERT_TRUE(program->click_element(button(banner, "Atualizar agora")));

    auto status = program->wait_exit(std::chrono::seconds(60));
    ASSERT_TRUE(status) << "o programa não reiniciou:\n" << program->output();
    EXPECT_EQ(*status, 0) << program->output();
    EXPECT_EQ(read_text(program->home() / "nova-versao-iniciada"), running.string()) << program->output();
    EXPECT_TRUE(read_text(running) == next) << "o AppImage não é a versão nova";
    EXPECT_NE(fs::status(running).permissions() & fs::perms::others_exec, fs::perms::none);
    EXPECT_TRUE(read_text(app_dir / "Orvalen.AppImage.bak") == packaged) << "o backup não é o AppImage que rodava";
    EXPECT_FALSE(fs::exists(app_dir / "Orvalen.AppImage.new"));

    // While it goes, the mount point can answer "connection aborted".
    auto gone = [&] {
        std::error_code ec;
        return !fs::exists(mount, ec) && !ec;
    };
    auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    while (!gone() && std::chrono::steady_clock::now() < deadline)
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
    EXPECT_TRUE(gone()) << "a montagem da primeira execução ficou";
    EXPECT_EQ(read_text("/proc/mounts").find(" " + mount + " "), std::string::npos);
}

// A name the test build does not know ends it before any window opens, so a
// typo never leaves a test talking to the maker's real services.
TEST_F(DiagnosticsScreenTest, AnUnknownTestSettingEndsTheTestBuild)
{
    auto started = ProgramDriver::start_without_hook(ORVALEN_TEST_PROGRAM, {},
        { { "ORVALEN_TEST_SETTINGS", "webhook_base_url=" + services.base_url() + "\nrelese_base_url=" + release.base_url() + "/" } });
    ASSERT_TRUE(started) << started.error();
    auto status = (*started)->wait_exit();
    ASSERT_TRUE(status) << (*started)->output();
    EXPECT_EQ(*status, 1) << (*started)->output();
    EXPECT_NE((*started)->output().find("configuração desconhecida: relese_base_url"), std::string::npos) << (*started)->output();
    EXPECT_EQ(services.request_count(), 0u);
}

}
