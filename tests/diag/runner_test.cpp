// The diagnostics commands through the command runner, with --set pointing the
// build-time addresses at fakes on 127.0.0.1.
#include "support/fake_songs_service.hpp"
#include "support/runner.hpp"
#include "support/temp_home.hpp"

#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include <filesystem>
#include <fstream>

namespace {

using test::FakeResponse;

// State passes from one call to the next only through the home folder, so calls with the same home
// see each other's database. The result is one string: "ok" and a JSON value, or "error" and the
// message.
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
    // The command takes contactEmail in camel case, while the webhook receives contact_email,
    // already trimmed.
    EXPECT_EQ(run(home.path(), { "--set", webhook, "send_feedback", R"({"name":"Ana","message":"Oi","contactEmail":" ana@igreja.org "})" }),
        "ok null");
    auto body = nlohmann::json::parse(hooks.requests().at(0).body);
    EXPECT_EQ(body["contact_email"], "ana@igreja.org");
    EXPECT_EQ(body["message"], "Oi");

    hooks.set("/webhook/feedback", FakeResponse { 404, "", "text/plain" });
    EXPECT_EQ(run(home.path(), { "--set", webhook, "send_feedback", R"({"name":"Ana","message":"Oi"})" }),
        "error Webhook retornou status 404 Not Found");
    // The fake would still answer 404, so getting the missing-key message shows that the arguments
    // are checked before the webhook's answer counts.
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

    // Recording needs no webhook address: the event is only stored in this home, and the flush in
    // the following run sends it. The payload is a string that happens to hold JSON, and it
    // arrives as that same string, not as an object.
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

// The program's own error text, with the operator's home in it, recorded as the
// console records it and sent: what arrives has neither the home nor the name.
TEST(DiagRunner, ErrorEventsAndFeedbackLeaveWithoutTheHome)
{
    test::TempDir root;
    // The last folder of the home doubles as the user name, so this choice gives the later search
    // for "maria" something to find if redaction fails.
    const auto home = root / "maria";
    std::filesystem::create_directories(home / "Fotos");
    {
        // Opening the stream creates the empty file, and the inner scope closes it before it is
        // resized.
        std::ofstream big(home / "Fotos" / "culto.png", std::ios::binary);
    }
    // 21 * 1024 * 1024 is 22,020,096 bytes, above 20MB whether a megabyte is 1,000,000 or
    // 1,048,576 bytes. The content is no valid PNG, so the expected size message also depends on
    // the size being refused before the image is decoded.
    std::filesystem::resize_file(home / "Fotos" / "culto.png", 21 * 1024 * 1024);
    test::FakeSongsService hooks;
    std::string webhook = "webhook_base_url=" + hooks.base_url();
    hooks.set("/webhook/telemetry", FakeResponse { 204, "", "text/plain" });
    hooks.set("/webhook/feedback", FakeResponse { 204, "", "text/plain" });

    nlohmann::json import = { { "paths", { (home / "Fotos" / "culto.png").string() } } };
    std::string answer = run(home, { "import_images", import.dump() });
    const std::string expected_error = "Imagem muito grande: '" + (home / "Fotos" / "culto.png").string() + "'. Máximo 20MB.";
    ASSERT_EQ(answer, "error " + expected_error);

    // Plain nlohmann::json sorts its keys, so dump() writes "message" before "source"; the
    // expected payload further down relies on that order.
    nlohmann::json payload = { { "source", "gallery.import" }, { "message", expected_error } };
    nlohmann::json event = { { "eventType", "error" }, { "payload", payload.dump() } };
    ASSERT_EQ(run(home, { "track_event", event.dump() }), "ok null");
    ASSERT_EQ(run(home, { "--set", webhook, "flush_telemetry" }), "ok null");
    nlohmann::json feedback = { { "name", "Maria" }, { "message", "Apareceu: " + expected_error } };
    ASSERT_EQ(run(home, { "--set", webhook, "send_feedback", feedback.dump() }), "ok null");

    // The import and the recording reach no webhook, so request 0 is the telemetry flush and
    // request 1 is the feedback, in the order they were run.
    ASSERT_EQ(hooks.request_count(), 2u);
    for (const auto& request : hooks.requests()) {
        EXPECT_EQ(request.body.find(home.string()), std::string::npos) << request.target << ": " << request.body;
        // The search is case-sensitive: the sender's own name, "Maria", stays in the feedback body
        // and does not trip it.
        EXPECT_EQ(request.body.find("maria"), std::string::npos) << request.target << ": " << request.body;
    }
    auto telemetry = nlohmann::json::parse(hooks.requests().at(0).body);
    EXPECT_EQ(telemetry["events"][0]["payload"],
        R"({"message":"Imagem muito grande: '~/Fotos/culto.png'. Máximo 20MB.","source":"gallery.import"})");
    auto sent_feedback = nlohmann::json::parse(hooks.requests().at(1).body);
    EXPECT_EQ(sent_feedback["message"], "Apareceu: Imagem muito grande: '~/Fotos/culto.png'. Máximo 20MB.");
}

TEST(DiagRunner, CheckChannelUpdate)
{
    test::TempDir home;
    test::FakeSongsService release;
    // The address ends in a slash because the manifest's file name is joined to it, giving
    // /projecao/latest-beta.json for the beta channel.
    std::string base = "release_base_url=" + release.base_url() + "/projecao/";
    release.set_json("/projecao/latest-beta.json", { { "version", "0.7.0-beta.1" } });
    EXPECT_EQ(run(home.path(), { "--set", base, "check_channel_update", R"({"channel":"beta"})" }),
        R"(ok {"manifestFound":true,"version":"0.7.0-beta.1"})");
    // The fake has no latest.json yet, and an absent manifest is a normal answer with a null
    // version, not an error.
    EXPECT_EQ(run(home.path(), { "--set", base, "check_channel_update", R"({"channel":"stable"})" }),
        R"(ok {"manifestFound":false,"version":null})");
    // Once the same path answers 500, the command fails instead of reporting that no manifest was
    // found.
    release.set("/projecao/latest.json", FakeResponse { 500, "", "text/plain" });
    EXPECT_EQ(run(home.path(), { "--set", base, "check_channel_update", R"({"channel":"stable"})" }),
        "error Download do manifesto de versao falhou: HTTP 500 Internal Server Error");
    // The address lies outside the configured release base, and the command refuses it by name
    // without complaining about the signature address "x".
    EXPECT_EQ(run(home.path(), { "--set", base, "download_and_replace_appimage", R"({"url":"https://outro.example/a","signatureUrl":"x"})" }),
        "error URL de atualizacao nao permitida: https://outro.example/a");
}

}
