/*
 * Follows a stored crash report from the file on disk to a fake webhook and checks whether the
 * file is then deleted or kept. The tests set the webhook's answer, store a report and call
 * upload, then look at the returned result, the bodies the fake received and the file itself. The
 * file is the state these steps share: accepted, finally rejected and unreadable reports are
 * removed, while a temporary failure leaves the report in place for another try. Parsing,
 * checking, dismissing and the removal of leftover temporaries are tested on the same format.
 */
#include "diag/crash_upload.hpp"
#include "diag/telemetry_store.hpp"
#include "diag_fixture.hpp"

#include <gtest/gtest.h>

#include <fstream>
#include <sstream>

namespace {

namespace fs = std::filesystem;
using json = nlohmann::ordered_json;
using test::FakeResponse;
using test::Misbehaviour;

// Appended to the base URL by the uploader; the fake's answers are set and its requests filtered
// by this path.
constexpr const char* HOOK = "/webhook/crash-report";

// Writes the bytes as given, without the report writer, so a test can plant contents that the
// writer would not produce.
void write_text(const fs::path& path, const std::string& text)
{
    std::ofstream out(path, std::ios::binary);
    out << text;
}

// The home path appears in the message, the details and the action log, and the bare user name
// once in the details, so an upload shows whether each field is redacted. The action's details are
// JSON text held in a string, not a nested object.
diag::CrashData report_about(const std::string& home, const std::string& id = "11111111-2222-4333-8444-555555555555")
{
    diag::CrashData report;
    report.report_id = id;
    report.error_message = "falhou em " + home + "/projeto";
    report.error_details = "Erro\n    at " + home + "/app.js:1 (maria)";
    report.action_log = { { "abrir", R"({"path":")" + home + R"(/a.png"})", "2024-01-01T00:00:00+00:00" } };
    report.timestamp = "2024-01-01T00:00:02+00:00";
    report.app_version = "0.6.0";
    report.phase = "bootstrap";
    return report;
}

struct CrashUploadTest : test::DiagFixture {
    fs::path data_dir() const { return dir / "data"; }
    fs::path report_path() const { return data_dir() / "crash_report.json"; }
    // Only text for the redaction to look for; no such directory has to exist.
    std::string home() const { return "/home/maria"; }

    void SetUp() override
    {
        // The base class opens the database that upload needs; overriding SetUp hides that step
        // unless it is called here.
        DiagFixture::SetUp();
        fs::create_directories(data_dir());
    }

    // Goes through the real renderer and writer, replacing a report that is already there.
    void store(const diag::CrashData& report) { ASSERT_TRUE(diag::write_report_file(data_dir(), diag::render_report(report))); }

    // Without an argument the report goes to the fake webhook; a test passes another base to reach
    // a host that does not answer.
    VoidResult upload(std::optional<std::string> base = std::nullopt)
    {
        return diag::upload_pending_report(*db, data_dir(), diag::UploadConfig { base.value_or(hooks.base_url()), home() });
    }
};

TEST(CrashReportReading, FollowsTheRecordsRules)
{
    // Holds the required string members without the braces and without action_log, so a row can
    // add, repeat or spoil one thing at a time.
    const std::string base = R"("report_id":"r","error_message":"m","error_details":"d","os_info":"linux x86_64","timestamp":"t")";
    struct Case {
        const char* name;
        std::string text;
        bool readable;
    };
    // app_version and phase may be missing or null, but not of another type. Unknown members are
    // ignored, so a report with additional fields stays readable, while a repeated member makes
    // the whole record unreadable.
    const Case cases[] = {
        { "minimal", "{" + base + R"(,"action_log":[]})", true },
        { "white space around", "\n  {" + base + R"(,"action_log":[]}  )" "\n", true },
        { "null optionals", "{" + base + R"(,"action_log":[],"app_version":null,"phase":null})", true },
        { "unknown member", "{" + base + R"(,"action_log":[],"extra":{"x":1}})", true },
        { "entry", "{" + base + R"(,"action_log":[{"action":"a","details":"","timestamp":"t"}]})", true },
        { "only a brace", "{", false },
        { "missing member", R"({"report_id":"r","action_log":[]})", false },
        { "wrong type", "{" + base + R"(,"action_log":{}})", false },
        { "entry without details", "{" + base + R"(,"action_log":[{"action":"a","timestamp":"t"}]})", false },
        { "member twice", "{" + base + R"(,"action_log":[],"report_id":"outro"})", false },
        { "optional of wrong type", "{" + base + R"(,"action_log":[],"phase":3})", false },
        { "not an object", "[]", false },
        // The JSON reader would stop at a U+0000 byte and take the rest for the end.
        { "text after a NUL byte", "{" + base + R"(,"action_log":[]})" + std::string(1, '\0') + "{", false },
    };
    for (const auto& c : cases) {
        auto report = diag::parse_crash_report(c.text);
        EXPECT_EQ(report.has_value(), c.readable) << c.name << ": " << (report ? "" : report.error());
    }
    // The JSON library alone accepts a repeated key, so this rule needs its own check, and its
    // error has to name the member.
    auto twice = diag::parse_crash_report("{" + base + R"(,"action_log":[],"report_id":"outro"})");
    ASSERT_FALSE(twice);
    EXPECT_NE(twice.error().find("report_id"), std::string::npos) << twice.error();
}

TEST_F(CrashUploadTest, CheckingShowsTheStoredReportAndDropsUnreadableOnes)
{
    // Two levels are tested: the call itself succeeds, and the optional inside it is empty because
    // there is no file.
    auto none = diag::check_crash_report(data_dir());
    ASSERT_TRUE(none);
    EXPECT_FALSE(*none);

    // An unreadable report counts as none pending and not as an error, and it is deleted so that
    // it does not come up again.
    write_text(report_path(), "{");
    auto broken = diag::check_crash_report(data_dir());
    ASSERT_TRUE(broken) << broken.error();
    EXPECT_FALSE(*broken);
    EXPECT_FALSE(fs::exists(report_path()));

    auto report = report_about(home());
    report.app_version.reset();
    report.phase.reset();
    store(report);
    auto shown = diag::check_crash_report(data_dir());
    ASSERT_TRUE(shown && *shown);
    json shown_json = diag::to_json(**shown);
    // Redaction belongs to the upload; the user is shown the text as it lies on disk.
    EXPECT_EQ(shown_json["error_message"], "falhou em /home/maria/projeto") << "shown as stored, not redacted";
    EXPECT_TRUE(shown_json["app_version"].is_null());
    EXPECT_TRUE(shown_json["phase"].is_null());

    auto no_home = diag::check_crash_report(make_error("Não foi possível determinar o diretório home"));
    ASSERT_FALSE(no_home);
    EXPECT_EQ(no_home.error(), "Não foi possível determinar o diretório home");
}

TEST_F(CrashUploadTest, DismissingDeletesTheReport)
{
    // Dismissing is a success even without a file, so the caller need not check first.
    EXPECT_TRUE(diag::dismiss_crash_report(data_dir())) << "nothing pending";
    store(report_about(home()));
    EXPECT_TRUE(diag::dismiss_crash_report(data_dir()));
    EXPECT_FALSE(fs::exists(report_path()));
}

// The webhook's answer decides whether the report leaves the disk.
TEST_F(CrashUploadTest, StatusesThatDeleteAndStatusesThatKeep)
{
    struct Case {
        int status;
        bool deleted;
        // Empty when the upload is expected to succeed.
        const char* error;
        const char* line;
    };
    // For 400, 413 and 422 the same body would be refused again, so the report is dropped, a line
    // is printed and the call still succeeds. 429 and the 5xx statuses may pass with time, so they
    // return an error and keep the file. 599 has no standard reason phrase and shows the
    // substitute text.
    const Case cases[] = {
        { 201, true, "", "" },
        { 413, true, "", "[crash_report] Webhook rejeitou em definitivo (413 Payload Too Large); descartando relatório\n" },
        { 400, true, "", "[crash_report] Webhook rejeitou em definitivo (400 Bad Request); descartando relatório\n" },
        { 422, true, "", "[crash_report] Webhook rejeitou em definitivo (422 Unprocessable Entity); descartando relatório\n" },
        { 500, false, "Webhook retornou status 500 Internal Server Error", "" },
        { 429, false, "Webhook retornou status 429 Too Many Requests", "" },
        { 599, false, "Webhook retornou status 599 <unknown status code>", "" },
    };
    for (const auto& c : cases) {
        // Stored anew for each row, since the rows before may have deleted it.
        store(report_about(home()));
        hooks.set(HOOK, FakeResponse { c.status, "", "text/plain" });
        testing::internal::CaptureStderr();
        auto done = upload();
        // Ends the capture before the checks, so their own failure messages are not swallowed.
        std::string printed = testing::internal::GetCapturedStderr();
        EXPECT_EQ(done ? std::string() : done.error(), c.error) << c.status;
        EXPECT_EQ(fs::exists(report_path()), !c.deleted) << c.status;
        EXPECT_EQ(printed, c.line) << c.status;
    }
}

TEST_F(CrashUploadTest, TheBodyIsRedactedAndCarriesTheInstallation)
{
    hooks.set(HOOK, FakeResponse { 200, "", "text/plain" });
    auto report = report_about(home());
    // Differs from the running version, 0.6.0, so the test can tell the report's own version from
    // the fallback.
    report.app_version = "0.5.2";
    store(report);
    ASSERT_TRUE(upload());
    auto sent = bodies(HOOK);
    ASSERT_EQ(sent.size(), 1u);
    const json& body = sent[0];
    std::vector<std::string> keys;
    for (auto it = body.begin(); it != body.end(); ++it)
        keys.push_back(it.key());
    EXPECT_EQ(keys, (std::vector<std::string> { "installation_id", "app_version", "build_timestamp", "report" }));
    // With no identifier stored, the upload sends this word in its place.
    EXPECT_EQ(body["installation_id"], "unknown");
    EXPECT_FALSE(setting("installation_id")) << "the upload never creates the identifier";
    EXPECT_EQ(body["app_version"], "0.5.2") << "the report's own version";
    EXPECT_EQ(body["report"]["error_message"], "falhou em ~/projeto");
    // "/home/maria/app.js:1 (maria)" loses the path first and then the lone name, giving
    // "~/app.js:1 (<user>)".
    EXPECT_EQ(body["report"]["error_details"], "Erro\n    at ~/app.js:1 (<user>)");
    EXPECT_EQ(body["report"]["action_log"][0]["details"], R"({"path":"~/a.png"})");
    EXPECT_EQ(body["report"]["phase"], "bootstrap");

    // With an identifier stored and a report without a version.
    std::string id = *db->with_db([](db::sqlite::Connection& conn) { return db::telemetry::get_or_create_installation_id(conn); });
    auto older = report_about(home(), "99999999-2222-4333-8444-555555555555");
    older.app_version.reset();
    older.phase.reset();
    store(older);
    db->poison_for_tests(); // a poisoned lock still serves the one read
    ASSERT_TRUE(upload());
    // The fake keeps all requests since the start of the test, so the second upload is at index 1.
    sent = bodies(HOOK);
    ASSERT_EQ(sent.size(), 2u);
    EXPECT_EQ(sent[1]["installation_id"], id);
    EXPECT_EQ(sent[1]["app_version"], "0.6.0");
    EXPECT_TRUE(sent[1]["report"]["phase"].is_null());
}

TEST_F(CrashUploadTest, ANewerReportWrittenDuringTheSendSurvives)
{
    store(report_about(home(), "11111111-1111-4111-8111-111111111111"));
    // The fake holds back its answer, which leaves a gap between sending the report and deleting
    // it.
    hooks.set(HOOK, FakeResponse { 201, "", "text/plain", {}, Misbehaviour::StallBeforeHead });
    auto sending = test::in_background([&] { return upload(); });
    // By now the first report has been sent. Without this wait the new one could be stored before
    // upload reads the file, and it would be sent and deleted itself.
    hooks.wait_for_stalled(1);
    store(report_about(home(), "22222222-2222-4222-8222-222222222222"));
    // Must come before get(), which waits for an upload that is itself waiting for the answer.
    hooks.release_stalls();
    ASSERT_TRUE(sending.get());
    auto pending = diag::check_crash_report(data_dir());
    ASSERT_TRUE(pending && *pending);
    // The answer was 201, yet the file survives: success removes the report that was sent, not
    // whatever lies at the path by then.
    EXPECT_EQ((*pending)->report_id, "22222222-2222-4222-8222-222222222222");
}

TEST_F(CrashUploadTest, NothingPendingUnreadableAndUnreachable)
{
    hooks.set(HOOK, FakeResponse { 201, "", "text/plain" });
    testing::internal::CaptureStderr();
    EXPECT_TRUE(upload());
    EXPECT_EQ(testing::internal::GetCapturedStderr(), "");
    EXPECT_EQ(hooks.request_count(), 0u);

    // Valid JSON that lacks required members: it is discarded with a message and counts as
    // success, without a request.
    write_text(report_path(), R"({"report_id":"r"})");
    testing::internal::CaptureStderr();
    EXPECT_TRUE(upload());
    std::string printed = testing::internal::GetCapturedStderr();
    EXPECT_TRUE(printed.starts_with("[crash_report] Relatório ilegível, descartando: ")) << printed;
    EXPECT_FALSE(fs::exists(report_path()));
    EXPECT_EQ(hooks.request_count(), 0u);

    // Not UTF-8: never deleted, reported as a read failure.
    write_text(report_path(), "{\xff}");
    auto not_utf8 = upload();
    ASSERT_FALSE(not_utf8);
    EXPECT_TRUE(not_utf8.error().starts_with("Erro ao ler crash report: ")) << not_utf8.error();
    EXPECT_TRUE(fs::exists(report_path()));
    // Checking keeps such a file too and returns the same kind of error, unlike the "{" that it
    // drops.
    auto check = diag::check_crash_report(data_dir());
    ASSERT_FALSE(check);
    EXPECT_TRUE(check.error().starts_with("Erro ao ler crash report: "));

    store(report_about(home()));
    // The connection fails before there is a status, which says nothing about the report, so it is
    // kept.
    auto unreachable = upload(closed_address());
    ASSERT_FALSE(unreachable);
    EXPECT_TRUE(unreachable.error().starts_with("Falha ao enviar crash report: ")) << unreachable.error();
    EXPECT_TRUE(fs::exists(report_path()));
}

TEST_F(CrashUploadTest, StaleTemporariesOfInterruptedWritesAreRemoved)
{
    // The first two names have the report's own prefix and the .tmp ending, one with a number and
    // one with "signal" between them. The other two must stay: the finished report, and a .tmp
    // file that belongs to something else.
    for (const char* name : { ".crash_report.json.1234.tmp", ".crash_report.json.signal.tmp", "crash_report.json", "outro.tmp" })
        write_text(data_dir() / name, "{}");
    diag::remove_stale_report_temporaries(data_dir());
    EXPECT_FALSE(fs::exists(data_dir() / ".crash_report.json.1234.tmp"));
    EXPECT_FALSE(fs::exists(data_dir() / ".crash_report.json.signal.tmp"));
    EXPECT_TRUE(fs::exists(data_dir() / "crash_report.json"));
    EXPECT_TRUE(fs::exists(data_dir() / "outro.tmp"));
}

}
