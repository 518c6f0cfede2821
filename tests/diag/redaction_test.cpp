// What leaves the machine: every text that can carry a path goes to the fake
// webhooks on 127.0.0.1 through the real senders (telemetry, feedback, crash
// report), and each one arrives without the home folder and the user name.
#include "diag/crash_upload.hpp"
#include "diag/feedback.hpp"
#include "diag/telemetry.hpp"
#include "diag/telemetry_store.hpp"
#include "diag_fixture.hpp"

#include <gtest/gtest.h>

namespace {

using json = nlohmann::ordered_json;
using test::FakeResponse;

// The texts the program itself writes with a path in them, as the console
// forwards them: reportError sends {"source", "message"} as the payload of an
// "error" event, the projection's native side sends its own error events, and
// an operator pastes such a text into a feedback message.
struct Case {
    const char* name;
    std::string home;
    std::string text;     // as recorded
    std::string redacted; // as it must arrive
};

std::vector<Case> cases()
{
    const std::string maria = "/home/maria";
    return {
        { "gallery import, too large", maria, R"({"source":"gallery.import","message":"Imagem muito grande: '/home/maria/Fotos/culto.png'. Máximo 20MB."})",
            R"({"source":"gallery.import","message":"Imagem muito grande: '~/Fotos/culto.png'. Máximo 20MB."})" },
        { "gallery import, format", maria, R"({"source":"gallery.import","message":"Formato não suportado: /home/maria/a.gif. Use jpg, png ou webp."})",
            R"({"source":"gallery.import","message":"Formato não suportado: ~/a.gif. Use jpg, png ou webp."})" },
        { "gallery import, metadata", maria,
            R"({"source":"gallery.import","message":"Erro ao ler metadata de '/home/maria/Área de Trabalho/x.jpg': No such file or directory"})",
            R"({"source":"gallery.import","message":"Erro ao ler metadata de '~/Área de Trabalho/x.jpg': No such file or directory"})" },
        { "copy with the name elsewhere", maria, R"({"source":"gallery.import","message":"Erro ao copiar imagem '/media/maria/PEN/a.png': Input/output error"})",
            R"({"source":"gallery.import","message":"Erro ao copiar imagem '/media/<user>/PEN/a.png': Input/output error"})" },
        { "audio cache", maria, R"({"source":"audio","message":"Erro ao salvar áudio em cache: /home/maria/.orvalen/audio_cache: No space left on device"})",
            R"({"source":"audio","message":"Erro ao salvar áudio em cache: ~/.orvalen/audio_cache: No space left on device"})" },
        { "upper-case letters of the path", maria, R"({"message":"/HOME/Maria/x.png"})", R"({"message":"~/x.png"})" },
        { "a path inside a key", maria, R"({"/home/maria/a.png":1})", R"({"~/a.png":1})" },
        { "nested and in a list", maria, R"({"detail":{"files":["/home/maria/1.png","/home/maria/2.png"]}})",
            R"({"detail":{"files":["~/1.png","~/2.png"]}})" },
        // A serializer that escapes "/" writes the home so; the text walk
        // alone would let it through.
        { "escaped slashes", maria, R"({"message":"\/home\/maria\/x.png"})", R"({"message":"~/x.png"})" },
        // A user name that is a JSON word: replaced inside strings only, so
        // the payload stays JSON.
        { "user named null", "/home/null", R"({"message":"/home/null/a.png","value":null})", R"({"message":"~/a.png","value":null})" },
        { "not JSON", maria, "Imagem muito grande: '/home/maria/a.png'. Máximo 20MB.", "Imagem muito grande: '~/a.png'. Máximo 20MB." },
        { "nothing to hide is sent as written", maria, R"({ "a" : 1.50 })", R"({ "a" : 1.50 })" },
    };
}

using namespace std::string_literals;

// Texts holding a raw U+0000, where the JSON reader stops: the text after it
// is redacted like the text before, and each U+0000 stays where it was.
std::vector<Case> nul_cases()
{
    const std::string maria = "/home/maria";
    return {
        { "the home after the NUL", maria, R"({"source":"x","message":"ok"})"s + '\0' + "Erro: /home/maria/a.png",
            R"({"source":"x","message":"ok"})"s + '\0' + "Erro: ~/a.png" },
        { "the user name after the NUL", maria, R"({"a":1})"s + '\0' + "/media/maria/PEN/a.png",
            R"({"a":1})"s + '\0' + "/media/<user>/PEN/a.png" },
        { "a document with escaped slashes after the NUL", maria, R"("ok")"s + '\0' + R"({"message":"\/home\/maria\/x.png"})",
            R"("ok")"s + '\0' + R"({"message":"~/x.png"})" },
        { "the NUL first", maria, '\0' + R"({"message":"/home/maria/x.png"})"s, '\0' + R"({"message":"~/x.png"})"s },
        { "the NUL last", maria, R"({"message":"/home/maria/x.png"})"s + '\0', R"({"message":"~/x.png"})"s + '\0' },
        { "several NULs", maria, R"({"a":1})"s + "\0\0/home/maria/a\0"s + R"({"m":"\/home\/maria"})" + '\0',
            R"({"a":1})"s + "\0\0~/a\0"s + R"({"m":"~"})" + '\0' },
        { "nothing to hide around the NUL", maria, R"({ "a" : 1 })"s + '\0' + "fim", R"({ "a" : 1 })"s + '\0' + "fim" },
    };
}

struct RedactionTest : test::DiagFixture {
    void insert_event(const std::string& payload)
    {
        auto done = db->with_db([&](db::sqlite::Connection& conn) { return db::telemetry::insert_event(conn, "error", payload); });
        ASSERT_TRUE(done) << done.error();
    }

    // Writes a pending report whose one action carries `details` and uploads
    // it with `home`; the body the webhook got.
    json upload_report(const std::string& details, const std::string& error_details, const std::string& home)
    {
        const auto data_dir = dir / "data";
        std::filesystem::create_directories(data_dir);
        diag::CrashData report;
        report.report_id = "11111111-2222-4333-8444-555555555555";
        report.error_message = "falhou";
        report.error_details = error_details;
        report.action_log = { { "import_images", details, "2024-01-01T00:00:00+00:00" } };
        report.timestamp = "2024-01-01T00:00:02+00:00";
        EXPECT_TRUE(diag::write_report_file(data_dir, diag::render_report(report)));
        EXPECT_TRUE(diag::upload_pending_report(*db, data_dir, { hooks.base_url(), home }));
        return json::parse(hooks.requests().back().body);
    }
};

TEST_F(RedactionTest, TelemetryPayloadsLeaveWithoutTheHome)
{
    hooks.set("/webhook/telemetry", FakeResponse { 204, "", "text/plain" });
    for (const auto& c : cases()) {
        SCOPED_TRACE(c.name);
        size_t before = hooks.request_count();
        insert_event(c.text);
        ASSERT_TRUE(diag::telemetry::flush_with_db(db, { hooks.base_url(), c.home }));
        ASSERT_EQ(hooks.request_count(), before + 1);
        auto body = json::parse(hooks.requests().back().body);
        ASSERT_EQ(body["events"].size(), 1u);
        EXPECT_EQ(body["events"][0]["payload"], c.redacted);
        if (c.text.starts_with("{")) {
            EXPECT_FALSE(json::parse(body["events"][0]["payload"].get<std::string>(), nullptr, false).is_discarded());
        }
    }
    // What is stored stays whole: only the copy that leaves is redacted.
    EXPECT_EQ(query_int("SELECT COUNT(*) FROM telemetry_events WHERE payload LIKE '%/home/maria/%'"), 8);
}

TEST_F(RedactionTest, FeedbackMessagesLeaveWithoutTheHome)
{
    hooks.set("/webhook/feedback", FakeResponse { 204, "", "text/plain" });
    for (const auto& c : cases()) {
        SCOPED_TRACE(c.name);
        ASSERT_TRUE(diag::feedback::send_feedback(*db, { hooks.base_url(), c.home }, { "Maria", c.text, std::string("maria@igreja.org") }));
        auto body = json::parse(hooks.requests().back().body);
        EXPECT_EQ(body["message"], diag::redact_home(c.text, c.home));
        EXPECT_EQ(body["message"].get<std::string>().find(c.home), std::string::npos);
        // The sender's name and address are theirs to give.
        EXPECT_EQ(body["name"], "Maria");
        EXPECT_EQ(body["contact_email"], "maria@igreja.org");
    }
}

TEST_F(RedactionTest, CrashReportActionDetailsLeaveWithoutTheHome)
{
    hooks.set("/webhook/crash-report", FakeResponse { 204, "", "text/plain" });
    for (const auto& c : cases()) {
        SCOPED_TRACE(c.name);
        auto body = upload_report(c.text, "em " + c.home + "/x", c.home);
        EXPECT_EQ(body["report"]["action_log"][0]["details"], c.redacted);
        EXPECT_EQ(body["report"]["error_details"], "em ~/x");
    }
}

TEST_F(RedactionTest, TextsWithARawNulLeaveRedactedWhole)
{
    hooks.set("/webhook/telemetry", FakeResponse { 204, "", "text/plain" });
    hooks.set("/webhook/crash-report", FakeResponse { 204, "", "text/plain" });
    for (const auto& c : nul_cases()) {
        SCOPED_TRACE(c.name);
        insert_event(c.text);
        ASSERT_TRUE(diag::telemetry::flush_with_db(db, { hooks.base_url(), c.home }));
        auto telemetry = json::parse(hooks.requests().back().body);
        ASSERT_EQ(telemetry["events"].size(), 1u);
        EXPECT_EQ(telemetry["events"][0]["payload"], c.redacted);

        auto crash = upload_report(c.text, "", c.home);
        EXPECT_EQ(crash["report"]["action_log"][0]["details"], c.redacted);
    }
}

}
