/*
 * Starts the helper program in a child process, lets it fail in a chosen way, and checks how it
 * ended, what it printed and the JSON report it left. Most cases die from a fatal signal, which
 * would take the test runner along if they ran in the same process. run_helper forks, redirects
 * the child's output to files, waits, and hands back the raw wait status with both texts; the
 * tests decode the status and read the report from disk. A fresh TempDir per run means that a
 * report found there comes from that run.
 */
#include "support/temp_home.hpp"
#include "util/paths.hpp"

#include <nlohmann/json.hpp>

#include <gtest/gtest.h>

#include <sys/wait.h>
#include <unistd.h>

#include <csignal>
#include <fstream>
#include <regex>
#include <sstream>

namespace {

namespace fs = std::filesystem;
using json = nlohmann::ordered_json;

struct Outcome {
    // The raw value from waitpid, not an exit code: it has to go through WIFSIGNALED/WTERMSIG or
    // WIFEXITED/WEXITSTATUS.
    int status { 0 };
    std::string out;
    std::string err;
};

// A file that cannot be opened gives an empty string, so a missing output shows up as a failed
// comparison later.
std::string read_file(const fs::path& path)
{
    std::ifstream in(path, std::ios::binary);
    std::stringstream buffer;
    buffer << in.rdbuf();
    return buffer.str();
}

// Runs the helper program with its output in files of dir.
Outcome run_helper(const std::string& which, const std::string& data_dir, const fs::path& dir)
{
    fs::path helper = *util::executable_dir() / "diag_crash_helper";
    fs::path out = dir / "stdout.txt";
    fs::path err = dir / "stderr.txt";
    // The child inherits unwritten stdio buffers, and freopen flushes them; without this flush,
    // pending test output would be printed twice.
    std::fflush(nullptr);
    pid_t pid = fork();
    if (pid == 0) {
        std::freopen(out.c_str(), "w", stdout);
        std::freopen(err.c_str(), "w", stderr);
        // execl returns only when it fails. _exit then skips the exit handlers and buffers copied
        // from the test process, and 127 matches none of the expected codes (0 and 101).
        execl(helper.c_str(), helper.c_str(), which.c_str(), data_dir.c_str(), static_cast<char*>(nullptr));
        _exit(127);
    }
    Outcome outcome;
    // The output files are complete only once the child has ended, so they are read after the
    // wait.
    waitpid(pid, &outcome.status, 0);
    outcome.out = read_file(out);
    outcome.err = read_file(err);
    return outcome;
}

// ordered_json iterates in the order of the text, so the result also shows the order of the
// members in the file.
std::vector<std::string> keys_of(const json& object)
{
    std::vector<std::string> out;
    for (auto it = object.begin(); it != object.end(); ++it)
        out.push_back(it.key());
    return out;
}

enum class Ends { Signal, Exit };

TEST(CrashCapture, EachFailureLeavesExactlyOneReport)
{
    struct Case {
        const char* which;
        Ends ends;
        int code; // the signal, or the exit status
        const char* message; // what error_message holds
        size_t actions;      // entries of the action log in the report
    };
    // The helper logs two actions before it fails, hence 2 in most rows. The two "under-lock" rows
    // fail inside the action log's own with() callback, and their report carries an empty log
    // instead of waiting for it. An uncaught exception ends in SIGABRT like a plain abort(), but
    // its message is the exception's text.
    const Case cases[] = {
        { "main-exception", Ends::Signal, SIGABRT, "falha na thread principal", 2 },
        { "worker-exception", Ends::Signal, SIGABRT, "falha na thread de trabalho", 2 },
        { "async-command", Ends::Exit, 0, "falha no comando assíncrono", 2 },
        { "raise-segv", Ends::Signal, SIGSEGV, "Sinal fatal SIGSEGV: acesso inválido à memória", 2 },
        { "raise-fpe", Ends::Signal, SIGFPE, "Sinal fatal SIGFPE: erro aritmético", 2 },
        { "null-write", Ends::Signal, SIGSEGV, "Sinal fatal SIGSEGV: acesso inválido à memória", 2 },
        { "stack-overflow", Ends::Signal, SIGSEGV, "Sinal fatal SIGSEGV: acesso inválido à memória", 2 },
        { "abort", Ends::Signal, SIGABRT, "Sinal fatal SIGABRT: programa abortado", 2 },
        { "exception-under-lock", Ends::Signal, SIGABRT, "falha com o log travado", 0 },
        { "segv-under-lock", Ends::Signal, SIGSEGV, "Sinal fatal SIGSEGV: acesso inválido à memória", 0 },
        { "setup-failure", Ends::Exit, 101,
            "Failed to setup app: error encountered during setup hook: Erro ao garantir existência do banco: Seed DB não encontrado", 2 },
    };
    const std::regex uuid_v4("^[0-9a-f]{8}-[0-9a-f]{4}-4[0-9a-f]{3}-[89ab][0-9a-f]{3}-[0-9a-f]{12}$");
    // The fraction is absent or has exactly 3, 6 or 9 digits, and the offset is spelled +00:00:
    // "12:00:00.5+00:00" and "12:00:00Z" both fail.
    const std::regex rfc3339(R"(^\d{4}-\d{2}-\d{2}T\d{2}:\d{2}:\d{2}(\.(\d{3}|\d{6}|\d{9}))?\+00:00$)");

    for (const auto& c : cases) {
        SCOPED_TRACE(c.which);
        test::TempDir dir;
        fs::path data = dir / "home" / ".orvalen"; // missing: the capture creates it
        Outcome outcome = run_helper(c.which, data.string(), dir.path());
        // WTERMSIG and WEXITSTATUS mean something only after the matching WIF test holds, so that
        // test is an ASSERT. It leaves the whole loop, and later cases do not run.
        if (c.ends == Ends::Signal) {
            ASSERT_TRUE(WIFSIGNALED(outcome.status)) << outcome.err;
            EXPECT_EQ(WTERMSIG(outcome.status), c.code) << outcome.err;
        } else {
            ASSERT_TRUE(WIFEXITED(outcome.status)) << outcome.err;
            EXPECT_EQ(WEXITSTATUS(outcome.status), c.code) << outcome.err;
        }

        std::vector<std::string> files;
        for (const auto& entry : fs::directory_iterator(data))
            files.push_back(entry.path().filename().string());
        ASSERT_EQ(files, std::vector<std::string> { "crash_report.json" }) << "no temporary file stays behind";

        std::string text = read_file(data / "crash_report.json");
        // Parsing would accept any spacing, so the two-space layout is checked on the raw text.
        EXPECT_TRUE(text.starts_with("{\n  \"report_id\": \"")) << text;
        EXPECT_EQ(text.back(), '}') << "no line break after the closing brace";
        json report = json::parse(text);
        EXPECT_EQ(keys_of(report), (std::vector<std::string> { "report_id", "error_message", "error_details", "action_log", "os_info", "timestamp", "app_version", "phase" }));
        EXPECT_TRUE(std::regex_match(report["report_id"].get<std::string>(), uuid_v4)) << report["report_id"];
        EXPECT_EQ(report["error_message"], c.message);
        // Only the start is compared; what follows " at " is left open.
        EXPECT_TRUE(report["error_details"].get<std::string>().starts_with(std::string(c.message) + " at ")) << report["error_details"];
        EXPECT_EQ(report["os_info"], "linux x86_64");
        EXPECT_TRUE(std::regex_match(report["timestamp"].get<std::string>(), rfc3339)) << report["timestamp"];
        EXPECT_EQ(report["app_version"], "0.6.0");
        EXPECT_EQ(report["phase"], "panic");
        ASSERT_EQ(report["action_log"].size(), c.actions) << text;
        // Entries come oldest first, and the second action, logged without details, is stored with
        // an empty string rather than null.
        if (c.actions == 2) {
            EXPECT_EQ(report["action_log"][0]["action"], "select_song");
            EXPECT_EQ(report["action_log"][0]["details"], R"({"id":7})");
            EXPECT_EQ(report["action_log"][1]["details"], "");
            EXPECT_TRUE(std::regex_match(report["action_log"][1]["timestamp"].get<std::string>(), rfc3339));
        }

        // One report, one line: a terminate that ends in abort() is not reported twice.
        size_t lines = 0;
        for (size_t at = outcome.err.find("[crash_report] Panic capturado: "); at != std::string::npos;
             at = outcome.err.find("[crash_report] Panic capturado: ", at + 1))
            ++lines;
        EXPECT_EQ(lines, 1u) << outcome.err;
    }
}

// The command throws on the async path, yet the helper still receives a reply, prints it and exits
// with 0. The reply names the command, "explode", before the exception's text.
TEST(CrashCapture, TheSurvivingProcessAnswersTheCaller)
{
    test::TempDir dir;
    Outcome outcome = run_helper("async-command", (dir / "data").string(), dir.path());
    EXPECT_NE(outcome.out.find("answer: Erro interno em explode: falha no comando assíncrono"), std::string::npos) << outcome.out;
}

// The dialog starts directly with the setup error, while the report of the same failure puts
// "Failed to setup app: ..." before it.
TEST(CrashCapture, ASetupFailureShowsItsDialog)
{
    test::TempDir dir;
    Outcome outcome = run_helper("setup-failure", (dir / "data").string(), dir.path());
    EXPECT_NE(outcome.out.find("dialog: Erro ao garantir existência do banco: Seed DB não encontrado"), std::string::npos) << outcome.out;
}

TEST(CrashCapture, WithoutADataDirectoryTheFailureIsOnlyPrinted)
{
    test::TempDir dir;
    // The helper turns "-" into an empty optional, so the capture is installed without a place to
    // write.
    Outcome outcome = run_helper("main-exception", "-", dir.path());
    ASSERT_TRUE(WIFSIGNALED(outcome.status));
    EXPECT_EQ(WTERMSIG(outcome.status), SIGABRT);
    EXPECT_NE(outcome.err.find("[crash_report] Panic capturado: falha na thread principal at "), std::string::npos) << outcome.err;
    // The previous handler still runs: the standard library's own message.
    EXPECT_NE(outcome.err.find("terminate called after throwing"), std::string::npos) << outcome.err;
}

}
