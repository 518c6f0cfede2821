// The diagnostics commands through the command runner, with --set pointing the
// build-time addresses at fakes on 127.0.0.1.
#include "support/fake_songs_service.hpp"
#include "support/runner.hpp"
#include "support/temp_home.hpp"

#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

namespace {

using test::FakeResponse;

std::string run(const std::filesystem::path& home, const std::vector<std::string>& args)
{
    return test::runner_answer(test::run_runner(ORVALEN_CMD_PATH, home, args));
}

TEST(DiagRunner, SendFeedback)
{
    test::TempDir home;
    test::FakeSongsService hooks;
    std::string webhook = "webhook_base_url=" + hooks.base_url();
    hooks.set("/webhook/feedback", FakeResponse { 204, "", "text/plain" });
    EXPECT_EQ(run(home.path(), { "--set", webhook, "send_feedback", R"({"name":"Ana","message":"Oi","contactEmail":" ana@igreja.org "})" }),
        "ok null");
    auto body = nlohmann::json::parse(hooks.requests().at(0).body);
    EXPECT_EQ(body["contact_email"], "ana@igreja.org");
    EXPECT_EQ(body["message"], "Oi");

    hooks.set("/webhook/feedback", FakeResponse { 404, "", "text/plain" });
    EXPECT_EQ(run(home.path(), { "--set", webhook, "send_feedback", R"({"name":"Ana","message":"Oi"})" }),
        "error Webhook retornou status 404 Not Found");
    EXPECT_EQ(run(home.path(), { "--set", webhook, "send_feedback", R"({"name":"Ana"})" }),
        "error command send_feedback missing required key message");
}

TEST(DiagRunner, FlushTelemetry)
{
    test::TempDir home;
    test::FakeSongsService hooks;
    std::string webhook = "webhook_base_url=" + hooks.base_url();
    hooks.set("/webhook/telemetry", FakeResponse { 200, "{}" });
    EXPECT_EQ(run(home.path(), { "--set", webhook, "flush_telemetry" }), "ok null");
    EXPECT_EQ(hooks.request_count(), 0u) << "nothing buffered, nothing sent";

    EXPECT_EQ(run(home.path(), { "track_event", R"({"eventType":"app_opened","payload":"{\"a\":1}"})" }), "ok null");
    EXPECT_EQ(run(home.path(), { "--set", webhook, "flush_telemetry" }), "ok null");
    ASSERT_EQ(hooks.request_count(), 1u);
    auto body = nlohmann::json::parse(hooks.requests().at(0).body);
    ASSERT_EQ(body["events"].size(), 1u);
    EXPECT_EQ(body["events"][0]["event_type"], "app_opened");
    EXPECT_EQ(body["events"][0]["payload"], R"({"a":1})");

    // Sent once: the next flush finds nothing.
    EXPECT_EQ(run(home.path(), { "--set", webhook, "flush_telemetry" }), "ok null");
    EXPECT_EQ(hooks.request_count(), 1u);
}

TEST(DiagRunner, CheckChannelUpdate)
{
    test::TempDir home;
    test::FakeSongsService release;
    std::string base = "release_base_url=" + release.base_url() + "/projecao/";
    release.set_json("/projecao/latest-beta.json", { { "version", "0.7.0-beta.1" } });
    EXPECT_EQ(run(home.path(), { "--set", base, "check_channel_update", R"({"channel":"beta"})" }),
        R"(ok {"manifestFound":true,"version":"0.7.0-beta.1"})");
    EXPECT_EQ(run(home.path(), { "--set", base, "check_channel_update", R"({"channel":"stable"})" }),
        R"(ok {"manifestFound":false,"version":null})");
    release.set("/projecao/latest.json", FakeResponse { 500, "", "text/plain" });
    EXPECT_EQ(run(home.path(), { "--set", base, "check_channel_update", R"({"channel":"stable"})" }),
        "error Download do manifesto de versao falhou: HTTP 500 Internal Server Error");
    EXPECT_EQ(run(home.path(), { "--set", base, "download_and_replace_appimage", R"({"url":"https://outro.example/a","signatureUrl":"x"})" }),
        "error URL de atualizacao nao permitida: https://outro.example/a");
}

}
