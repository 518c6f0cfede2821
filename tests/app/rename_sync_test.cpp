// Every file the command runner publishes by a rename (or a link) keeps its
// name through a power cut: the folder that received the name is flushed
// after the rename and before the database commit that names the file, or
// before the answer that hands its path to the console; a folder created for
// such files is flushed into its parent the same way. A power cut cannot be
// staged here, so the order of the system calls is read instead: each write
// runs under strace on the real runner, and the trace must show an fsync of a
// descriptor open on the receiving folder between the rename and the first
// commit or answer after it.
#include "support/fake_songs_service.hpp"
#include "support/runner.hpp"
#include "support/temp_home.hpp"

#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include <algorithm>
#include <fstream>
#include <functional>
#include <map>
#include <optional>
#include <regex>
#include <sstream>
#include <string>
#include <vector>

namespace {

namespace fs = std::filesystem;
using json = nlohmann::json;

constexpr const char* STRACE = "/usr/bin/strace";

// One traced system call, whole even when strace printed it in two parts.
struct Call {
    std::string name;
    std::string text; // the arguments and the result, as strace wrote them
};

// Joins the "<unfinished ...>" and "<... name resumed>" halves of a call that
// another thread interrupted, keeping the call where it started.
std::vector<Call> read_calls(const fs::path& trace)
{
    static const std::regex start(R"(^(\d+) +([a-z0-9_]+)\((.*)$)");
    static const std::regex resumed(R"(^(\d+) +<\.\.\. ([a-z0-9_]+) resumed>(.*)$)");
    const std::string unfinished = " <unfinished ...>";
    std::vector<Call> calls;
    std::map<std::string, size_t> pending; // pid → index in calls
    std::ifstream in(trace);
    for (std::string line; std::getline(in, line);) {
        std::smatch match;
        if (std::regex_match(line, match, resumed)) {
            auto found = pending.find(match[1]);
            if (found != pending.end()) {
                calls[found->second].text += match[3];
                pending.erase(found);
            }
        } else if (std::regex_match(line, match, start)) {
            std::string text = match[3];
            bool split = text.ends_with(unfinished);
            if (split)
                text.erase(text.size() - unfinished.size());
            calls.push_back({ match[2], text });
            if (split)
                pending[match[1]] = calls.size() - 1;
        }
    }
    return calls;
}

std::vector<std::string> quoted_strings(const std::string& text)
{
    static const std::regex quoted(R"re("((?:[^"\\]|\\.)*)")re");
    std::vector<std::string> found;
    for (std::sregex_iterator it(text.begin(), text.end(), quoted), end; it != end; ++it)
        found.push_back((*it)[1]);
    return found;
}

// The path strace shows for the descriptor of a call's first argument
// ("5</home/x/.orvalen/images>").
std::optional<std::string> first_descriptor_path(const std::string& text)
{
    static const std::regex descriptor(R"(^\d+<([^>]*)>)");
    std::smatch match;
    if (std::regex_search(text, match, descriptor))
        return match[1].str();
    return std::nullopt;
}

bool succeeded(const Call& call)
{
    return call.text.find(") = 0") != std::string::npos;
}

// A step of the database's commit: the rollback journal opened, written or
// flushed, or the database file flushed.
bool is_commit(const Call& call, const std::string& db_path)
{
    if (call.text.find(db_path + "-journal") != std::string::npos || call.text.find(db_path + "-wal") != std::string::npos)
        return true;
    if (call.name == "fsync" || call.name == "fdatasync")
        return first_descriptor_path(call.text) == db_path;
    return false;
}

bool is_answer(const Call& call)
{
    static const std::regex answer(R"(^1<[^>]*>, "(ok|error) )");
    return call.name == "write" && std::regex_search(call.text, answer);
}

struct Publication {
    std::string call;      // rename, link, mkdir…
    std::string name;      // what the call put in place
    std::string folder;    // the folder that received it
    bool synced { false }; // the folder flushed before the deadline
    std::string deadline;  // what came first after the call: "commit", "answer" or "" (nothing)
};

bool publishes(const std::string& call)
{
    return call == "rename" || call == "renameat" || call == "renameat2" || call == "link" || call == "linkat"
        || call == "mkdir" || call == "mkdirat";
}

// The renames and links (never to a temporary name) and the new folders in
// the home, and what followed each one.
std::vector<Publication> publications(const std::vector<Call>& calls, const fs::path& home)
{
    const std::string home_text = fs::canonical(home).string();
    const std::string db_path = home_text + "/.orvalen/ruzeze.db";
    std::vector<Publication> found;
    for (size_t i = 0; i < calls.size(); ++i) {
        const Call& call = calls[i];
        if (!publishes(call.name) || !succeeded(call))
            continue;
        auto paths = quoted_strings(call.text);
        bool folder = call.name.starts_with("mkdir");
        if (paths.size() < (folder ? 1u : 2u))
            continue;
        fs::path name = fs::weakly_canonical(folder ? paths[0] : paths[1]);
        if (!name.string().starts_with(home_text + "/") || name.filename().string().ends_with(".tmp"))
            continue;
        Publication publication { call.name, name.string(), name.parent_path().string() };
        for (size_t j = i + 1; j < calls.size(); ++j) {
            const Call& later = calls[j];
            if (is_commit(later, db_path)) {
                publication.deadline = "commit";
                break;
            }
            if (is_answer(later)) {
                publication.deadline = "answer";
                break;
            }
            if ((later.name == "fsync" || later.name == "fdatasync") && succeeded(later)
                && first_descriptor_path(later.text) == publication.folder)
                publication.synced = true;
        }
        found.push_back(publication);
    }
    return found;
}

// "call folder" for each publication, the folder relative to the home, sorted.
std::vector<std::string> summary(const std::vector<Publication>& found, const fs::path& home)
{
    std::vector<std::string> lines;
    for (const auto& publication : found)
        lines.push_back(publication.call + " " + fs::relative(publication.folder, fs::canonical(home)).string());
    std::sort(lines.begin(), lines.end());
    return lines;
}

struct RenameSync : ::testing::Test {
    test::TempDir root;
    fs::path home;
    fs::path data;
    fs::path sources;

    void SetUp() override
    {
        ASSERT_TRUE(fs::exists(STRACE)) << "strace is missing (scripts/packages.txt)";
        home = root / "casa";
        data = home / ".orvalen";
        sources = home / "fotos";
        fs::create_directories(sources);
    }

    // Runs one command under strace; the calls it made and what it wrote.
    std::pair<std::vector<Call>, test::RunnerOutput> traced(const std::vector<std::string>& command)
    {
        fs::path trace = root / "trace.txt";
        std::vector<std::string> args { "-f", "-qq", "-y", "-s", "256", "-o", trace.string(), "-e",
            "trace=rename,renameat,renameat2,link,linkat,mkdir,mkdirat,fsync,fdatasync,openat,write", ORVALEN_CMD_PATH };
        args.insert(args.end(), command.begin(), command.end());
        auto output = test::run_runner_streams(STRACE, home, args);
        return { read_calls(trace), output };
    }

    // Runs one command with every fsync of a descriptor open on `folder`
    // failing with EIO; its answer.
    std::string failing_flush(const fs::path& folder, const std::vector<std::string>& command)
    {
        std::vector<std::string> args { "-f", "-qq", "-o", "/dev/null", "-P", folder.string(), "-e", "trace=fsync", "-e",
            "inject=fsync:error=EIO", ORVALEN_CMD_PATH };
        args.insert(args.end(), command.begin(), command.end());
        return test::runner_answer(test::run_runner_streams(STRACE, home, args).out);
    }

    std::string run(const std::vector<std::string>& command)
    {
        return test::runner_answer(test::run_runner(ORVALEN_CMD_PATH, home, command));
    }
};

TEST_F(RenameSync, EveryPublishedNameIsFlushedBeforeTheCommitOrTheAnswer)
{
    test::FakeSongsService server;
    server.set("/louvor.mp3", test::FakeResponse { 200, std::string(40 * 1024, 'm'), "audio/mpeg" });
    test::write_text(sources / "a.jpg", std::string(3000, 'a'));
    test::write_text(sources / "b.png", std::string(2000, 'b'));

    struct Case {
        const char* name;
        std::vector<std::string> command;
        std::vector<std::string> published; // summary() of what the command put in place
        const char* deadline;
    };
    const Case cases[] = {
        { "seed copy on a first start", { "init_database" }, { "link .orvalen", "mkdir ." }, "answer" },
        { "gallery import of two pictures",
            { "import_images", json { { "paths", { (sources / "a.jpg").string(), (sources / "b.png").string() } } }.dump() },
            { "mkdir .orvalen", "rename .orvalen/images", "rename .orvalen/images" }, "commit" },
        { "projection background", { "save_projection_background", json { { "path", (sources / "b.png").string() } }.dump() },
            { "mkdir .orvalen", "rename .orvalen/backgrounds" }, "answer" },
        { "clock background", { "save_clock_background", json { { "path", (sources / "a.jpg").string() } }.dump() },
            { "rename .orvalen" }, "answer" },
        { "audio download", { "download_audio", json { { "audioUrl", server.base_url() + "/louvor.mp3" } }.dump() },
            { "mkdir .orvalen", "rename .orvalen/audio_cache" }, "answer" },
        { "crash report", { "report_boot_error", R"({"phase":"bootstrap","message":"falhou"})" }, { "rename .orvalen" },
            "answer" },
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        auto [calls, output] = traced(c.command);
        ASSERT_TRUE(test::runner_answer(output.out).starts_with("ok ")) << output.out << output.err;
        auto found = publications(calls, home);
        EXPECT_EQ(summary(found, home), c.published);
        for (const auto& publication : found) {
            EXPECT_TRUE(publication.synced) << publication.call << " " << publication.name << ": " << publication.folder
                                            << " not flushed before the " << publication.deadline;
            if (publication.call.starts_with("mkdir"))
                continue;
            EXPECT_EQ(publication.deadline, c.deadline) << publication.name;
        }
    }
}

// The same writes on a folder whose flush fails (EIO injected by strace into
// the fsync of that folder alone): the write answers an error, so nothing
// records or shows a name that a power cut could take back, and what the
// write put in place goes unless it replaced what something still names.
TEST_F(RenameSync, AFolderThatCannotBeFlushedFailsTheWrite)
{
    test::FakeSongsService server;
    const std::string audio = json { { "audioUrl", server.base_url() + "/louvor.mp3" } }.dump();
    server.set("/louvor.mp3", test::FakeResponse { 200, std::string(40 * 1024, 'm'), "audio/mpeg" });
    test::write_text(sources / "a.png", std::string(3000, 'a'));
    test::write_text(sources / "b.jpg", std::string(2000, 'b'));

    struct Case {
        const char* name;
        std::vector<std::vector<std::string>> before; // commands run first, normally
        std::string folder;                           // relative to the data directory
        std::vector<std::string> command;
        std::string error;
        std::function<void()> check; // what is left, seen afterwards
    };
    const Case cases[] = {
        { "seed copy", {}, ".", { "init_database" },
            "error Erro ao garantir existência do banco: Erro ao gravar diretório \"" + data.string()
                + "\": Input/output error (os error 5)",
            [&] { EXPECT_TRUE(run({ "init_database" }).starts_with("ok ")); } },
        { "gallery import", {}, "images", { "import_images", json { { "paths", { (sources / "a.png").string() } } }.dump() },
            "error Erro ao gravar diretório de imagens: Input/output error",
            [&] {
                EXPECT_EQ(run({ "list_images" }), "ok []");
                EXPECT_TRUE(fs::is_empty(data / "images"));
            } },
        { "projection background", {}, "backgrounds",
            { "save_projection_background", json { { "path", (sources / "a.png").string() } }.dump() },
            "error Erro ao gravar diretório backgrounds: Input/output error",
            [&] { EXPECT_TRUE(fs::is_empty(data / "backgrounds")); } },
        // The console keeps its setting, which names the png.
        { "clock background",
            { { "save_clock_background", json { { "path", (sources / "a.png").string() } }.dump() },
                { "save_setting", json { { "key", "clockBackground" }, { "value", (data / "clock-bg.png").string() } }.dump() } },
            ".", { "save_clock_background", json { { "path", (sources / "b.jpg").string() } }.dump() },
            "error Erro ao gravar diretório de dados: Input/output error",
            [&] {
                EXPECT_EQ(test::read_text(data / "clock-bg.png"), std::string(3000, 'a'));
                EXPECT_FALSE(fs::exists(data / "clock-bg.jpg"));
            } },
        { "audio download", {}, "audio_cache", { "download_audio", audio },
            "error Erro ao gravar diretório de cache de áudio: Input/output error",
            [&] { EXPECT_EQ(run({ "get_cached_audio_path", audio }), "ok null"); } },
        // The report has replaced the previous one: it stays, and is offered.
        { "crash report", {}, ".", { "report_boot_error", R"({"phase":"bootstrap","message":"falhou"})" },
            "error Erro ao gravar boot error: Erro ao gravar diretório do crash report: Input/output error",
            [&] { EXPECT_NE(run({ "check_crash_report" }).find(R"("error_message":"falhou")"), std::string::npos); } },
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        fs::remove_all(data);
        if (std::string(c.name) != "seed copy") {
            ASSERT_TRUE(run({ "init_database" }).starts_with("ok "));
        }
        for (const auto& command : c.before)
            ASSERT_TRUE(run(command).starts_with("ok ")) << command.front();
        // strace filters by the folder's path, which must exist first.
        fs::create_directories(data / c.folder);

        EXPECT_EQ(failing_flush(data / c.folder, c.command), c.error);
        c.check();
    }
}

}
