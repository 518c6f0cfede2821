/*
 * Checks the parts a crash report is made of without crashing anything: redaction of the home
 * path, timestamps, the two renderers and the boot error path that writes to disk. sample_report
 * supplies one record with text that needs escaping, and the signal-safe renderer must produce the
 * same bytes from it as render_report. BootErrorTest goes further, calling report_boot_error on a
 * temporary directory and parsing the file it leaves.
 */
#include "diag/crash_capture.hpp"
#include "diag/crash_report.hpp"
#include "util/timestamps.hpp"
#include "support/temp_home.hpp"

#include <gtest/gtest.h>

#include <fstream>
#include <sstream>

namespace {

namespace fs = std::filesystem;
using json = nlohmann::ordered_json;

// An unreadable path gives an empty string, which json::parse rejects with an exception, so
// read_report cannot pass for an empty report.
std::string read_file(const fs::path& path)
{
    std::ifstream in(path, std::ios::binary);
    std::stringstream buffer;
    buffer << in.rdbuf();
    return buffer.str();
}

TEST(CrashReport, RedactHome)
{
    struct Case {
        const char* name;
        std::optional<std::string> home;
        std::string text;
        std::string expected;
    };
    // The full home path goes first, then its last component. "/tmp/maria e /home/maria" becomes
    // "/tmp/maria e ~" and then "/tmp/<user> e ~"; in the other order "/home/maria" would turn
    // into "/home/<user>" and no longer match. Names under three bytes are left alone, as "jo"
    // would hit ordinary words. A home of "/" changes nothing, or every slash would become "~".
    const Case cases[] = {
        { "home path first", "/home/maria", "erro em /home/maria/projeto", "erro em ~/projeto" },
        { "then the user name", "/home/maria", "/tmp/maria e /home/maria", "/tmp/<user> e ~" },
        { "ASCII case ignored", "/home/maria", "/HOME/Maria/x", "~/x" },
        { "three-byte name", "/home/Ana", "ANA e ana", "<user> e <user>" },
        { "two-byte name kept", "/home/jo", "jo em /tmp/jo", "jo em /tmp/jo" },
        { "inside a word", "/home/ana", "banana", "b<user>na" },
        { "no home", std::nullopt, "/home/maria/x", "/home/maria/x" },
        { "empty home", "", "/home/maria/x", "/home/maria/x" },
        { "home at the root", "/", "/home/maria/x e /tmp", "/home/maria/x e /tmp" },
        { "backslashes", "C:\\Users\\joana", "C:/Users/joana/a e C:\\Users\\joana\\b", "~/a e ~\\b" },
        { "accented letters match exactly only", "/home/josé", "/home/JOSÉ/x /home/josé/y", "/home/JOSÉ/x ~/y" },
    };
    for (const auto& c : cases)
        EXPECT_EQ(diag::redact_home(c.text, c.home), c.expected) << c.name;
}

TEST(CrashReport, ReplaceAsciiIgnoreCase)
{
    // An empty needle would match at every position, so the text comes back unchanged.
    EXPECT_EQ(diag::replace_ascii_ignore_case("abc", "", "x"), "abc");
    // The scan continues after the match and does not look at its own output: the pairs at 0 and 2
    // each give "a", hence "aa". Rescanning would shrink it to "a".
    EXPECT_EQ(diag::replace_ascii_ignore_case("aaaa", "aa", "a"), "aa");
    EXPECT_EQ(diag::replace_ascii_ignore_case("Xaba", "AB", "--"), "X--a");
}

TEST(CrashReport, TimestampsUseTheShortestExactFraction)
{
    struct Case {
        int64_t seconds;
        uint32_t nanos;
        const char* expected;
    };
    // The fraction grows in steps of three digits: 120000000 ns gives ".120", not ".12", and a
    // single nanosecond needs all nine. Zero drops the fraction altogether. The last row also
    // falls on 29 February of a century year that is a leap year.
    const Case cases[] = {
        { 0, 0, "1970-01-01T00:00:00+00:00" },
        { 1700000000, 120000000, "2023-11-14T22:13:20.120+00:00" },
        { 1700000000, 123456000, "2023-11-14T22:13:20.123456+00:00" },
        { 1700000000, 123456789, "2023-11-14T22:13:20.123456789+00:00" },
        { 951782400, 1, "2000-02-29T00:00:00.000000001+00:00" },
    };
    for (const auto& c : cases)
        EXPECT_EQ(util::format_rfc3339_utc(c.seconds, c.nanos), c.expected);
}

diag::CrashData sample_report()
{
    diag::CrashData report;
    report.report_id = "4f0b1c7e-9a2d-4c1b-8e5f-0123456789ab";
    report.error_message = "falha \"grave\"";
    report.error_details = "pilha:\n\tlinha\\1 \x01 ção";
    report.action_log = {
        { "select_song", R"({"id":1})", "2024-01-01T00:00:00+00:00" },
        { "navigate_tab", "", "2024-01-01T00:00:01.500+00:00" },
    };
    report.timestamp = "2024-01-01T00:00:02+00:00";
    report.app_version = "0.6.0";
    report.phase = "panic";
    return report;
}

TEST(CrashReport, TheSignalSafeRenderingMatchesTheJsonWriter)
{
    // Both forms are needed because an empty list is written as [] on one line, while a filled one
    // spreads over several.
    for (bool with_entries : { true, false }) {
        diag::CrashData report = sample_report();
        diag::LockedActionLog log;
        if (with_entries) {
            (void)log.with([&](diag::ActionLog& l) {
                // append takes the finished entry with its timestamp, so the log holds the same
                // values as the record; log_action takes only the action and its details.
                for (const auto& entry : report.action_log)
                    l.append(entry);
            });
        } else {
            report.action_log.clear();
        }
        // The fields are plain pointers into the strings of report, which must stay alive and
        // unchanged until the rendering is done. Both optionals are set by sample_report, so they
        // can be dereferenced here.
        diag::detail::SignalReportFields fields { report.report_id.c_str(), report.error_message.c_str(), report.error_details.c_str(),
            report.timestamp.c_str(), report.app_version->c_str(), report.phase->c_str() };
        char buffer[8192];
        // The text is taken by its returned length, so the comparison does not rely on a
        // terminating zero.
        size_t length = diag::detail::render_report_into(buffer, sizeof buffer, fields, &log);
        ASSERT_GT(length, 0u);
        EXPECT_EQ(std::string(buffer, length), diag::render_report(report)) << "entries: " << with_entries;
    }
}

TEST(CrashReport, TheSignalSafeRenderingRefusesWhatDoesNotFit)
{
    diag::CrashData report = sample_report();
    diag::detail::SignalReportFields fields { report.report_id.c_str(), report.error_message.c_str(), report.error_details.c_str(),
        report.timestamp.c_str(), "0.6.0", "panic" };
    // The opening brace and the report_id line already take 57 bytes, so the next member cannot
    // fit in 64. The result is 0 rather than the length of a cut-off text, which would not parse.
    char buffer[64];
    EXPECT_EQ(diag::detail::render_report_into(buffer, sizeof buffer, fields, nullptr), 0u);
}

TEST(CrashReport, TheWrittenFileIsPrettyWithNullOptionals)
{
    diag::CrashData report = sample_report();
    // Unset optionals are written as null instead of being left out, so the set of members stays
    // the same. The phase check below also shows that it is the last one, with no comma after it.
    report.app_version.reset();
    report.phase.reset();
    report.action_log.clear();
    std::string text = diag::render_report(report);
    EXPECT_TRUE(text.starts_with("{\n  \"report_id\": \"4f0b1c7e")) << text;
    EXPECT_NE(text.find("\n  \"action_log\": [],\n"), std::string::npos) << text;
    EXPECT_NE(text.find("\n  \"phase\": null\n}"), std::string::npos) << text;
    EXPECT_NE(text.find("ção"), std::string::npos) << "non-ASCII as is";
    EXPECT_NE(text.find("\\u0001"), std::string::npos) << "control characters escaped";
    EXPECT_EQ(text.back(), '}');
}

// Places a home directory inside the temporary one, with the data directory below it. Nothing
// creates either beforehand, so the code under test has to make the whole path.
struct BootErrorTest : ::testing::Test {
    test::TempDir dir;
    diag::ActionLogState log;
    fs::path data() const { return dir / "home" / "maria" / ".orvalen"; }
    std::optional<std::string> home() const { return (dir / "home" / "maria").string(); }
    json read_report() const { return json::parse(read_file(data() / "crash_report.json")); }
};

TEST_F(BootErrorTest, WritesARedactedReportWithTheActionLog)
{
    ASSERT_TRUE(log.log_action("abrir", std::nullopt));
    std::string home_path = *home();
    // The message and the stack both contain the home path, to show that redaction covers the two
    // fields separately.
    diag::BootError error { "bootstrap", "falhou em " + home_path + "/projeto", std::string("at " + home_path + "/app.js:1") };
    ASSERT_TRUE(diag::report_boot_error(data(), home(), log, error)) << "a missing data directory is created";
    json report = read_report();
    EXPECT_EQ(report["error_message"], "falhou em ~/projeto");
    EXPECT_EQ(report["error_details"], "at ~/app.js:1");
    EXPECT_EQ(report["phase"], "bootstrap");
    EXPECT_EQ(report["app_version"], "0.6.0");
    EXPECT_EQ(report["os_info"], "linux x86_64");
    ASSERT_EQ(report["action_log"].size(), 1u);
    EXPECT_EQ(report["action_log"][0]["action"], "abrir");
    std::vector<std::string> files;
    for (const auto& entry : fs::directory_iterator(data()))
        files.push_back(entry.path().filename().string());
    EXPECT_EQ(files, std::vector<std::string> { "crash_report.json" });
}

TEST_F(BootErrorTest, WithoutStackTheMessageIsTheDetailsAndANewReportReplacesTheOld)
{
    ASSERT_TRUE(diag::report_boot_error(data(), home(), log, { "bootstrap", "primeiro", std::nullopt }));
    // Kept before the second call, which overwrites the file.
    std::string first_id = read_report()["report_id"];
    // The empty phase must come back as "", distinct from the null of an unset one.
    ASSERT_TRUE(diag::report_boot_error(data(), home(), log, { "", "segundo", std::nullopt }));
    json report = read_report();
    EXPECT_NE(report["report_id"], first_id);
    EXPECT_EQ(report["error_message"], "segundo");
    EXPECT_EQ(report["error_details"], "segundo");
    EXPECT_EQ(report["phase"], "") << "an empty phase is kept";
}

TEST_F(BootErrorTest, ErrorsNameTheFailedStep)
{
    // The data directory is passed as a result; when it holds an error, that error comes back word
    // for word.
    auto no_home = diag::report_boot_error(make_error("Não foi possível determinar o diretório home"), std::nullopt, log, { "bootstrap", "x", std::nullopt });
    ASSERT_FALSE(no_home);
    EXPECT_EQ(no_home.error(), "Não foi possível determinar o diretório home");

    // The data directory's place is taken by a file.
    fs::create_directories(dir / "blocked");
    // A directory cannot be created below a regular file, whatever the user's rights, so this case
    // also works for root.
    std::ofstream(dir / "blocked" / "file").put('x');
    auto blocked = diag::report_boot_error(dir / "blocked" / "file" / ".orvalen", std::nullopt, log, { "bootstrap", "x", std::nullopt });
    ASSERT_FALSE(blocked);
    EXPECT_TRUE(blocked.error().starts_with("Erro ao criar diretório do crash report: ")) << blocked.error();

    // The data directory exists but cannot be written.
    fs::create_directories(dir / "ro");
    fs::permissions(dir / "ro", fs::perms::owner_read | fs::perms::owner_exec);
    // Root ignores the permission bits and could write here, so the check is made only for other
    // users.
    if (::geteuid() != 0) {
        auto unwritable = diag::report_boot_error(dir / "ro", std::nullopt, log, { "bootstrap", "x", std::nullopt });
        ASSERT_FALSE(unwritable);
        EXPECT_TRUE(unwritable.error().starts_with("Erro ao gravar boot error: ")) << unwritable.error();
    }
    fs::permissions(dir / "ro", fs::perms::owner_all);
}

}
