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

// The home and the user name as other programs write them into the texts we
// forward: a file URL or a query percent-encodes what is not ASCII (and
// sometimes more), a JSON writer escapes with \u and may escape "/", and a
// JSON text inside a JSON string has every backslash doubled. None of these
// rows is a JSON document, so redact_json_text treats each as plain text.
std::vector<Case> encoded_cases()
{
    const std::string joao = "/home/joão";
    return {
        { "plain path", joao, "Erro em /home/joão/Imagens/x.png", "Erro em ~/Imagens/x.png" },
        { "plain name elsewhere", joao, "Erro em /media/joão/PEN", "Erro em /media/<user>/PEN" },
        { "file URL of the plain path", joao, "file:///home/joão/Imagens/x.png", "file://~/Imagens/x.png" },
        { "file URL, upper-case hex", joao, "file:///home/jo%C3%A3o/Imagens/x.png", "file://~/Imagens/x.png" },
        { "file URL, lower-case hex", joao, "file:///home/jo%c3%a3o/Imagens/x.png", "file://~/Imagens/x.png" },
        { "mixed-case hex", joao, "abrir /home/jo%C3%a3o/x e /home/jo%c3%A3o/y", "abrir ~/x e ~/y" },
        { "slashes encoded too", joao, "?path=%2Fhome%2Fjo%C3%A3o%2FImagens", "?path=~%2FImagens" },
        { "everything encoded, lower case", joao, "%2fhome%2fjo%c3%a3o", "~" },
        { "ASCII letters encoded", joao, "/h%6Fme/%6Ao%C3%A3o/x", "~/x" },
        { "ASCII case ignored in encoded forms", joao, "%2FHOME%2FJo%C3%A3o/x", "~/x" },
        { "percent-encoded name elsewhere", joao, "file:///media/jo%C3%A3o/PEN/a.png", "file:///media/<user>/PEN/a.png" },
        { "name in a query", joao, "?user=jo%c3%a3o&x=1", "?user=<user>&x=1" },
        { "name as a JSON escape, lower-case hex", joao, R"(usuário jo\u00e3o)", "usuário <user>" },
        { "name as a JSON escape, upper-case hex", joao, R"(usuário jo\u00E3o)", "usuário <user>" },
        { "path with escaped slashes", joao, R"(falhou em \/home\/jo\u00e3o\/x.png)", R"(falhou em ~\/x.png)" },
        { "every character of the path escaped", joao,
            R"(\u002f\u0068\u006F\u006d\u0065\u002F\u006a\u006f\u00e3\u006f\/x)", R"(~\/x)" },
        { "escapes doubled by a JSON text inside a JSON string", joao, R"(\\/home\\/jo\\u00e3o\\/x)", R"(~\\/x)" },
        { "JSON escapes and percent escapes mixed", joao, R"(\/home%2Fjo\u00e3o)", "~" },
        { "name inside a longer word, encoded like the plain form", joao, "joãozinho jo%C3%A3ozinho", "<user>zinho <user>zinho" },
        { "a cut escape is left alone", joao, R"(jo%C3%A o jo\u00e o)", R"(jo%C3%A o jo\u00e o)" },
        { "another letter's escape is left alone", joao, R"(jo%C3%A1o jo\u00e1o)", R"(jo%C3%A1o jo\u00e1o)" },
        { "a two-byte name stays in every form", "/home/ã", R"(/tmp/ã /tmp/%C3%A3 \u00e3)", R"(/tmp/ã /tmp/%C3%A3 \u00e3)" },
        { "a name outside the BMP as a surrogate pair", "/home/mar𝄞", R"(mar\ud834\udd1e e MAR\uD834\uDD1E)", "<user> e <user>" },
        { "a lone surrogate is no character", "/home/mar𝄞", R"(mar\ud834 mar\udd1e)", R"(mar\ud834 mar\udd1e)" },
    };
}

// JSON documents whose strings hold the encoded forms.
std::vector<Case> encoded_json_cases()
{
    const std::string joao = "/home/joão";
    return {
        { "file URL in a value", joao, R"({"source":"gallery.import","url":"file:///home/jo%C3%A3o/Imagens/x.png"})",
            R"({"source":"gallery.import","url":"file://~/Imagens/x.png"})" },
        { "JSON text inside a string", joao, R"({"details":"{\"path\":\"\\/home\\/jo\\u00e3o\\/x\"}"})",
            R"({"details":"{\"path\":\"~\\/x\"}"})" },
        { "a cut document", joao, R"({"message":"\/home\/jo\u00e3o\/x.png")", R"({"message":"~\/x.png")" },
        { "the name escaped in a whole document", joao, R"({"m":"jo\u00e3o"})", R"({"m":"<user>"})" },
    };
}

// Texts holding a raw U+0000, where the JSON reader stops: the text after it
// is redacted like the text before, and each U+0000 stays where it was.
std::vector<Case> nul_cases()
{
    const std::string maria = "/home/maria";
    return {
        { "the home after the NUL", maria, R"({"source":"x","message":"ok"})"s + "\0"s + "Erro: /home/maria/a.png",
            R"({"source":"x","message":"ok"})"s + "\0"s + "Erro: ~/a.png" },
        { "the user name after the NUL", maria, R"({"a":1})"s + "\0"s + "/media/maria/PEN/a.png",
            R"({"a":1})"s + "\0"s + "/media/<user>/PEN/a.png" },
        { "a document with escaped slashes after the NUL", maria, R"("ok")"s + "\0"s + R"({"message":"\/home\/maria\/x.png"})",
            R"("ok")"s + "\0"s + R"({"message":"~/x.png"})" },
        { "the NUL first", maria, "\0"s + R"({"message":"/home/maria/x.png"})"s, "\0"s + R"({"message":"~/x.png"})"s },
        { "the NUL last", maria, R"({"message":"/home/maria/x.png"})"s + "\0"s, R"({"message":"~/x.png"})"s + "\0"s },
        { "several NULs", maria, R"({"a":1})"s + "\0\0/home/maria/a\0"s + R"({"m":"\/home\/maria"})" + "\0"s,
            R"({"a":1})"s + "\0\0~/a\0"s + R"({"m":"~"})" + "\0"s },
        { "nothing to hide around the NUL", maria, R"({ "a" : 1 })"s + "\0"s + "fim", R"({ "a" : 1 })"s + "\0"s + "fim" },
    };
}

struct RedactionTest : test::DiagFixture {
    void insert_event(const std::string& payload)
    {
        auto done = db->with_db([&](db::sqlite::Connection& conn) { return db::telemetry::insert_event(conn, "error", payload); });
        ASSERT_TRUE(done) << done.error();
    }

    // Writes `report` as the pending report and uploads it with `home`; the
    // body the webhook got.
    json upload(const diag::CrashData& report, const std::string& home)
    {
        const auto data_dir = dir / "data";
        std::filesystem::create_directories(data_dir);
        EXPECT_TRUE(diag::write_report_file(data_dir, diag::render_report(report)));
        EXPECT_TRUE(diag::upload_pending_report(*db, data_dir, { hooks.base_url(), home }));
        return json::parse(hooks.requests().back().body);
    }

    // A pending report whose one action carries `details`, uploaded with `home`.
    json upload_report(const std::string& details, const std::string& error_details, const std::string& home)
    {
        diag::CrashData report;
        report.report_id = "11111111-2222-4333-8444-555555555555";
        report.error_message = "falhou";
        report.error_details = error_details;
        report.action_log = { { "import_images", details, "2024-01-01T00:00:00+00:00" } };
        report.timestamp = "2024-01-01T00:00:02+00:00";
        return upload(report, home);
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

TEST_F(RedactionTest, EncodedHomesAndNames)
{
    hooks.set("/webhook/telemetry", FakeResponse { 204, "", "text/plain" });
    hooks.set("/webhook/feedback", FakeResponse { 204, "", "text/plain" });
    hooks.set("/webhook/crash-report", FakeResponse { 204, "", "text/plain" });
    for (const auto& c : encoded_cases()) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(diag::redact_home(c.text, c.home), c.redacted);
        EXPECT_EQ(diag::redact_json_text(c.text, c.home), c.redacted);

        auto done = db->with_db([&](db::sqlite::Connection& conn) { return db::telemetry::insert_event(conn, c.text, c.text); });
        ASSERT_TRUE(done) << done.error();
        ASSERT_TRUE(diag::telemetry::flush_with_db(db, { hooks.base_url(), c.home }));
        auto telemetry = json::parse(hooks.requests().back().body);
        ASSERT_EQ(telemetry["events"].size(), 1u);
        EXPECT_EQ(telemetry["events"][0]["event_type"], c.redacted);
        EXPECT_EQ(telemetry["events"][0]["payload"], c.redacted);

        ASSERT_TRUE(diag::feedback::send_feedback(*db, { hooks.base_url(), c.home }, { "João", c.text, std::nullopt }));
        EXPECT_EQ(json::parse(hooks.requests().back().body)["message"], c.redacted);

        // Every text of the report that comes from the console or from a
        // failure, the action's name and the phase included.
        diag::CrashData report;
        report.report_id = "11111111-2222-4333-8444-555555555555";
        report.error_message = c.text;
        report.error_details = c.text;
        report.action_log = { { c.text, c.text, "2024-01-01T00:00:00+00:00" } };
        report.timestamp = "2024-01-01T00:00:02+00:00";
        report.app_version = "0.6.0";
        report.phase = c.text;
        auto crash = upload(report, c.home)["report"];
        EXPECT_EQ(crash["error_message"], c.redacted);
        EXPECT_EQ(crash["error_details"], c.redacted);
        EXPECT_EQ(crash["action_log"][0]["action"], c.redacted);
        EXPECT_EQ(crash["action_log"][0]["details"], c.redacted);
        EXPECT_EQ(crash["phase"], c.redacted);
    }
    for (const auto& c : encoded_json_cases()) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(diag::redact_json_text(c.text, c.home), c.redacted);
        insert_event(c.text);
        ASSERT_TRUE(diag::telemetry::flush_with_db(db, { hooks.base_url(), c.home }));
        auto telemetry = json::parse(hooks.requests().back().body);
        ASSERT_EQ(telemetry["events"].size(), 1u);
        EXPECT_EQ(telemetry["events"][0]["payload"], c.redacted);
        EXPECT_EQ(upload_report(c.text, "", c.home)["report"]["action_log"][0]["details"], c.redacted);
    }
}

}
