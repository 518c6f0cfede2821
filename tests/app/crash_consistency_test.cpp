// Crash consistency of every multi-step write, measured on the command runner:
// the runner is killed with SIGKILL at each step (ORVALEN_CRASH_AT, the test
// builds' crash points, or a real signal where the step lasts long enough to
// be hit), then started again on the same data directory. After the restart the
// program answers, no half-written file is in use, nothing that was reported
// saved is lost, and the temporary files are gone. Each case prints what the
// kill left and what the restart kept, for the record.
#include "db/database.hpp"
#include "support/db_query.hpp"
#include "support/fake_songs_service.hpp"
#include "support/temp_home.hpp"

#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include <algorithm>
#include <chrono>
#include <csignal>
#include <cstdio>
#include <fcntl.h>
#include <filesystem>
#include <fstream>
#include <set>
#include <sstream>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>

namespace {

namespace fs = std::filesystem;
using json = nlohmann::json;
using namespace std::chrono_literals;

// How a runner ended and what it wrote. A runner ended by a signal keeps status -1, and killed is
// true only if that signal was SIGKILL, so a crash of another kind does not pass for the planned
// one.
struct Outcome {
    bool killed { false }; // ended by SIGKILL
    int status { -1 };     // exit status otherwise
    std::string out;
    std::string err;
};

// Starts the runner with HOME = home, ORVALEN_CRASH_AT = crash_at (when not
// empty) and `input` on its standard input.
pid_t spawn(const fs::path& home, const std::vector<std::string>& args, const std::string& crash_at,
    const std::string& input, int* out_fd)
{
    // The input goes through a file rather than a second pipe. The parent can hand over a long
    // script in full without blocking on a child that is itself waiting for its output to be read.
    auto input_path = home / "runner-stdin.txt";
    test::write_text(input_path, input);
    int out[2];
    if (::pipe(out) != 0)
        return -1;
    pid_t pid = ::fork();
    if (pid == 0) {
        ::dup2(out[1], STDOUT_FILENO);
        ::close(out[0]);
        ::close(out[1]);
        int in = ::open(input_path.c_str(), O_RDONLY);
        ::dup2(in, STDIN_FILENO);
        // Error output goes to a file too, so the parent has a single pipe to drain, and what was
        // written before a kill can still be read afterwards.
        int err = ::open((home / "runner-stderr.txt").c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
        ::dup2(err, STDERR_FILENO);
        ::setenv("HOME", home.c_str(), 1);
        // A value inherited from the test's own environment would crash runs that are meant to
        // succeed, so it is removed when no step is given.
        if (crash_at.empty())
            ::unsetenv("ORVALEN_CRASH_AT");
        else
            ::setenv("ORVALEN_CRASH_AT", crash_at.c_str(), 1);
        // execv takes pointers to writable characters, hence the copies of the constant arguments.
        // They have to stay alive until the call, which needs a null pointer at the end of the
        // list. If it fails, _exit ends the child without running the test program's exit
        // handlers.
        std::vector<std::string> copies = args;
        std::string program = ORVALEN_CMD_PATH;
        std::vector<char*> argv { program.data() };
        for (auto& arg : copies)
            argv.push_back(arg.data());
        argv.push_back(nullptr);
        ::execv(program.c_str(), argv.data());
        ::_exit(127);
    }
    ::close(out[1]);
    *out_fd = out[0];
    // The caller now owns the child and the read end of the pipe, and hands both to finish. The
    // parent has closed its own write end; otherwise reading would not reach the end of file when
    // the child dies.
    return pid;
}

Outcome finish(const fs::path& home, pid_t pid, int out_fd)
{
    Outcome outcome;
    char buffer[4096];
    ssize_t n;
    // The output is drained before waiting. In the other order a child with more output than the
    // pipe holds would block in its write, and the parent would block in waitpid.
    while ((n = ::read(out_fd, buffer, sizeof buffer)) > 0)
        outcome.out.append(buffer, static_cast<size_t>(n));
    ::close(out_fd);
    int status = 0;
    ::waitpid(pid, &status, 0);
    outcome.killed = WIFSIGNALED(status) && WTERMSIG(status) == SIGKILL;
    outcome.status = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    // Read only after the child has been reaped, when it can add nothing more to the file.
    outcome.err = test::read_text(home / "runner-stderr.txt");
    return outcome;
}

Outcome run(const fs::path& home, const std::vector<std::string>& args, const std::string& crash_at = "")
{
    int out_fd = -1;
    pid_t pid = spawn(home, args, crash_at, "", &out_fd);
    return finish(home, pid, out_fd);
}

// The answer of a run that must succeed, as JSON.
json ok(const fs::path& home, const std::vector<std::string>& args)
{
    auto outcome = run(home, args);
    std::istringstream lines(outcome.out);
    // The answer is the first line that starts with "ok "; the rest of that line is the JSON, and
    // other lines are passed over.
    for (std::string line; std::getline(lines, line);) {
        if (line.starts_with("ok "))
            return json::parse(line.substr(3));
    }
    // Marks the test as failed without stopping it, since this function has a value to return; the
    // caller goes on with a JSON null.
    ADD_FAILURE() << "no answer to " << args.front() << ": " << outcome.out << outcome.err;
    return nullptr;
}

// Bytes that depend only on size and seed, so a test can compute the expected content again
// instead of keeping it. With seed 'a' they begin 97, 128, 159. The sequence repeats after 251
// bytes, which does not divide a block size such as 4096, so a block that is missing or out of
// place changes the content.
std::string pattern(size_t size, char seed)
{
    std::string bytes(size, '\0');
    for (size_t i = 0; i < size; ++i)
        bytes[i] = static_cast<char>(seed + static_cast<char>(i * 31 % 251));
    return bytes;
}

// Every entry below a folder with its size, "name (bytes)", sorted; the
// database file is named without its size, which varies.
std::string listing(const fs::path& folder)
{
    std::vector<std::string> names;
    std::error_code ec;
    // The error code form does not throw: a folder that does not exist ends the loop at once and
    // is listed as "(nothing)".
    for (fs::recursive_directory_iterator it(folder, ec), end; !ec && it != end; it.increment(ec)) {
        std::string name = fs::relative(it->path(), folder).string();
        if (name.starts_with("runner-"))
            continue;
        if (it->is_regular_file() && name != "ruzeze.db")
            name += " (" + std::to_string(it->file_size()) + ")";
        else if (it->is_directory())
            name += "/";
        names.push_back(name);
    }
    // Folder iteration has no defined order; sorting makes the listings before and after a restart
    // comparable.
    std::sort(names.begin(), names.end());
    std::string out;
    for (const auto& name : names)
        out += (out.empty() ? "" : ", ") + name;
    return out.empty() ? "(nothing)" : out;
}

// Whether the file holds exactly these bytes (a failure names no bytes: they
// are pictures).
::testing::AssertionResult holds(const fs::path& path, const std::string& bytes)
{
    std::string found = test::read_text(path);
    if (found == bytes)
        return ::testing::AssertionSuccess();
    return ::testing::AssertionFailure() << path << " holds " << found.size() << " other bytes, not the " << bytes.size() << " expected";
}

std::vector<std::string> temporaries(const fs::path& folder)
{
    std::vector<std::string> found;
    std::error_code ec;
    for (fs::recursive_directory_iterator it(folder, ec), end; !ec && it != end; it.increment(ec)) {
        std::string name = it->path().filename().string();
        // The three shapes a temporary name can take here: a .tmp or -tmp ending, or the .part-
        // beginning that a download has while its body is arriving. A folder that is absent gives
        // an empty list, so it counts as having no leftovers.
        if (name.ends_with(".tmp") || name.ends_with("-tmp") || name.starts_with(".part-"))
            found.push_back(fs::relative(it->path(), folder).string());
    }
    return found;
}

void record(const std::string& write, const std::string& step, const std::string& left, const std::string& after)
{
    std::printf("[kill] %s, at %s\n  left after the kill: %s\n  after the restart:  %s\n", write.c_str(), step.c_str(),
        left.c_str(), after.c_str());
    // Flushed at once, so that the record is out even if a later step brings the test program
    // down.
    std::fflush(stdout);
}

// Gives each test its own HOME with the program's data folder in it. The source pictures lie
// outside the data folder, so a test can delete all data between steps and still have them to
// import.
struct CrashConsistency : ::testing::Test {
    test::TempDir root;
    fs::path home;
    fs::path data;
    fs::path sources;

    void SetUp() override
    {
        home = root / "casa";
        data = home / ".orvalen";
        sources = home / "fotos";
        fs::create_directories(sources);
    }

    fs::path source(const std::string& name, size_t size, char seed)
    {
        test::write_text(sources / name, pattern(size, seed));
        return sources / name;
    }

    // The killed run: must have died by SIGKILL at the named step.
    void kill_at(const std::string& step, const std::vector<std::string>& args)
    {
        // Three things are checked: that SIGKILL ended the run, that the named crash point was the
        // one reached, and that no answer was given, since an answered write would have to
        // survive. The ASSERT leaves only this function, so the calling test goes on after it.
        auto outcome = run(home, args, step);
        ASSERT_TRUE(outcome.killed) << step << ": not killed; out: " << outcome.out << " err: " << outcome.err;
        EXPECT_NE(outcome.err.find("[test] crash point " + step), std::string::npos) << outcome.err;
        EXPECT_EQ(outcome.out.find("ok "), std::string::npos) << "answered before the kill: " << outcome.out;
    }

    std::string setting(const std::string& key)
    {
        // Reading a setting starts the runner again. After a kill, the first call is therefore the
        // restart under test, and a listing of what the kill left has to be taken before it.
        json answer = ok(home, { "init_database" });
        const json& settings = answer["settings"];
        return settings.contains(key) ? settings[key].get<std::string>() : std::string("(none)");
    }

    void save_setting(const std::string& key, const std::string& value)
    {
        ok(home, { "save_setting", json { { "key", key }, { "value", value } }.dump() });
    }

    std::string save_then_kill(const std::string& step, const std::string& command, const std::string& key);
};

TEST_F(CrashConsistency, GalleryImport)
{
    const std::string kept = pattern(300 * 1024, 'k');
    // The contents a listed picture may have. Each size goes with its own seed, so a truncated or
    // mixed file matches none of them.
    const std::set<std::string> whole { kept, pattern(600 * 1024, 'a'), pattern(100 * 1024, 'b') };
    for (const std::string step : { "copy-half-written", "gallery-copied", "gallery-published", "gallery-recorded" }) {
        SCOPED_TRACE(step);
        // Each step starts from an empty data folder, so leftovers of the step before cannot count
        // for or against this one.
        fs::remove_all(data);
        auto earlier = source("guardada.jpg", kept.size(), 'k');
        ASSERT_EQ(ok(home, { "import_images", json { { "paths", { earlier.string() } } }.dump() }).size(), 1u);
        json paths = { source("a.jpg", 600 * 1024, 'a').string(), source("b.png", 100 * 1024, 'b').string() };
        kill_at(step, { "import_images", json { { "paths", paths } }.dump() });
        // Taken before list_images runs, because that run is the restart and may change the
        // folder.
        std::string left = listing(data / "images");

        json listed = ok(home, { "list_images" });
        record("gallery import of two pictures", step, left, listing(data / "images"));
        EXPECT_EQ(temporaries(data), std::vector<std::string>());
        // Publishing is the turning point. Killed before it, the import leaves only the earlier
        // picture, so 1 is listed; killed at it or later, both new pictures are kept as well,
        // which makes 3, even if the kill came before they were recorded.
        bool published = std::string(step) == "gallery-published" || std::string(step) == "gallery-recorded";
        EXPECT_EQ(listed.size(), published ? 3u : 1u);
        bool earlier_found = false;
        for (const auto& image : listed) {
            std::string bytes = test::read_text(image["path"].get<std::string>());
            EXPECT_TRUE(whole.contains(bytes)) << image["filename"] << " is not a whole picture (" << bytes.size() << " bytes)";
            earlier_found = earlier_found || bytes == kept;
        }
        EXPECT_TRUE(earlier_found) << "the picture imported before the kill is gone";
    }
}

// A background saved and set as the console does (a png), then a second save
// (a jpg) killed at the step; the first one's path is returned.
const std::string OLD_PICTURE = pattern(200 * 1024, 'o');
// Differs from OLD_PICTURE in size and in seed, so a partly replaced file equals neither.
const std::string NEW_PICTURE = pattern(700 * 1024, 'n');

std::string CrashConsistency::save_then_kill(const std::string& step, const std::string& command, const std::string& key)
{
    fs::remove_all(data);
    test::write_text(sources / "antigo.png", OLD_PICTURE);
    test::write_text(sources / "novo.jpg", NEW_PICTURE);
    std::string saved = ok(home, { command, json { { "path", (sources / "antigo.png").string() } }.dump() });
    // The setting takes the path that the first save answered. The second save is killed before it
    // answers, so the setting must go on naming the first picture.
    save_setting(key, saved);
    kill_at(step, { command, json { { "path", (sources / "novo.jpg").string() } }.dump() });
    return saved;
}

TEST_F(CrashConsistency, ProjectionBackgroundSave)
{
    for (const std::string step : { "copy-half-written", "background-copied", "background-published" }) {
        SCOPED_TRACE(step);
        std::string saved = save_then_kill(step, "save_projection_background", "songBackground");
        std::string left = listing(data / "backgrounds");

        // This is the restart, and it also reads back which picture the program would show.
        std::string named = setting("songBackground");
        record("projection background save", step, left, listing(data / "backgrounds"));
        EXPECT_EQ(named, saved);
        EXPECT_TRUE(holds(named, OLD_PICTURE));
        EXPECT_EQ(temporaries(data), std::vector<std::string>());
        // A kill after publishing can leave the new picture in the folder without a setting that
        // names it. That is accepted as long as the file is whole.
        for (const auto& entry : fs::directory_iterator(data / "backgrounds")) {
            std::string bytes = test::read_text(entry.path());
            EXPECT_TRUE(bytes == OLD_PICTURE || bytes == NEW_PICTURE) << entry.path() << " is not a whole picture";
        }
    }
}

TEST_F(CrashConsistency, ClockBackgroundSave)
{
    // The new picture has another extension than the one in use, so it is stored under a name of
    // its own, clock-bg.jpg. The steps cover the moments before and after the swap, and in each of
    // them the png that the setting names has to be intact.
    for (const std::string step : { "copy-half-written", "clock-copied", "clock-swapped", "clock-cleaned" }) {
        SCOPED_TRACE(step);
        std::string saved = save_then_kill(step, "save_clock_background", "clockBackground");
        std::string left = listing(data);

        std::string named = setting("clockBackground");
        record("clock background save (png in use, a jpg chosen)", step, left, listing(data));
        EXPECT_EQ(named, saved) << "the console never had the answer";
        EXPECT_TRUE(holds(named, OLD_PICTURE)) << "the picture the setting names is whole and still there";
        EXPECT_EQ(temporaries(data), std::vector<std::string>());
        // Whether the jpg is there depends on the step, so its absence is not a failure; if it is
        // there, it must be complete.
        if (fs::exists(data / "clock-bg.jpg")) {
            EXPECT_TRUE(holds(data / "clock-bg.jpg", NEW_PICTURE));
        }
    }
}

TEST_F(CrashConsistency, SettingsWrite)
{
    for (const std::string step : { "setting-before-write", "setting-written" }) {
        SCOPED_TRACE(step);
        fs::remove_all(data);
        // Saved and answered before the kill, so it has to be there after each step, whatever
        // becomes of the second write.
        save_setting("theme", "dark");
        kill_at(step, { "save_setting", R"({"key":"clockColor","value":"#ff0000"})" });
        std::string left = listing(data);
        std::string theme = setting("theme");
        std::string color = setting("clockColor");
        record("settings write", step, left, listing(data) + "; theme=" + theme + ", clockColor=" + color);
        EXPECT_EQ(theme, "dark");
        // Killed at setting-before-write, the colour must be absent; killed at setting-written, it
        // must be there although the program never got to answer.
        EXPECT_EQ(color, step == "setting-written" ? "#ff0000" : "(none)") << "a write is all or nothing";
        EXPECT_FALSE(fs::exists(data / "ruzeze.db-journal"));
    }
}

// A real signal: a stream of writes is killed wherever it happens to be, most
// often inside SQLite's own commit, after the answers the test has read.
TEST_F(CrashConsistency, SettingsWritesKilledBySignal)
{
    // Completes the work of the first start, so the kills below fall into the stream of writes and
    // not into the creation of the database.
    ok(home, { "init_database" });
    std::string script;
    // The keys are numbered in the order they are written, which lets the count after the restart
    // find the first one missing.
    for (int i = 0; i < 5000; ++i)
        script += "save_setting " + json { { "key", "k" + std::to_string(i) }, { "value", "v" + std::to_string(i) } }.dump() + "\n";
    for (int round = 0; round < 3; ++round) {
        SCOPED_TRACE(round);
        int out_fd = -1;
        pid_t pid = spawn(home, {}, "", script, &out_fd);
        ASSERT_GT(pid, 0);
        // Reads answers until 200 + 100·round have come, then kills.
        size_t wanted = 200 + 100 * static_cast<size_t>(round), answered = 0;
        std::string pending;
        char buffer[4096];
        while (answered < wanted) {
            ssize_t n = ::read(out_fd, buffer, sizeof buffer);
            if (n <= 0)
                break;
            pending.append(buffer, static_cast<size_t>(n));
            // One read may bring several answers or end in the middle of a line. Complete lines
            // are counted and removed, and the unfinished rest waits in pending for the next read.
            // As the whole buffer is counted, answered can end a little above wanted.
            size_t line_end;
            while ((line_end = pending.find('\n')) != std::string::npos) {
                if (pending.starts_with("ok "))
                    ++answered;
                pending.erase(0, line_end + 1);
            }
        }
        ::kill(pid, SIGKILL);
        // Collects what was still in the pipe and reaps the child. Answers that arrive only now
        // are not counted, so answered is a lower limit of what the runner reported as saved.
        auto outcome = finish(home, pid, out_fd);
        ASSERT_TRUE(outcome.killed) << outcome.err;
        std::string left = listing(data);

        json settings = ok(home, { "init_database" })["settings"];
        size_t kept = 0;
        // Counts from k0 up to the first gap, so a write lost in the middle lowers the number even
        // if later ones are there.
        while (settings.contains("k" + std::to_string(kept)))
            ++kept;
        std::string after = listing(data);
        // A journal the kill left that SQLite does not take for a hot one (no
        // committed pages to roll back) stays until the next write takes it over.
        save_setting("depois", "1");
        record("5 000 settings writes, killed by a signal after " + std::to_string(answered) + " answers", "a random moment",
            left, after + "; " + std::to_string(kept) + " settings kept; after the next write: " + listing(data));
        EXPECT_FALSE(fs::exists(data / "ruzeze.db-journal"));
        EXPECT_GE(kept, answered) << "every answered write survives";
        auto conn = db::open_connection_at(data / "ruzeze.db");
        ASSERT_TRUE(conn) << conn.error();
        db::DbState state(std::move(*conn));
        // SQLite answers the single word "ok" when it finds no damage; anything else is a
        // description of the problem.
        EXPECT_EQ(test::query_scalar(state, "PRAGMA integrity_check"), "ok");
    }
}

TEST_F(CrashConsistency, AudioDownload)
{
    test::FakeSongsService server;
    const std::string song = pattern(512 * 1024, 's');
    // Two recordings of different sizes: the first is downloaded in full before the kill, the
    // second is the one interrupted.
    server.set("/salvo.mp3", test::FakeResponse { 200, pattern(64 * 1024, 'x'), "audio/mpeg" });
    server.set("/louvor.mp3", test::FakeResponse { 200, song, "audio/mpeg" });
    auto url = [&](const char* path) { return json { { "audioUrl", server.base_url() + path } }.dump(); };
    for (const std::string step : { "audio-half-written", "audio-downloaded", "audio-committed" }) {
        SCOPED_TRACE(step);
        fs::remove_all(data);
        std::string earlier = ok(home, { "download_audio", url("/salvo.mp3") });
        kill_at(step, { "download_audio", url("/louvor.mp3") });
        std::string left = listing(data / "audio_cache");

        // The restart is a question about the interrupted recording, so it shows whether a partial
        // file would be handed out as a cached one.
        json cached = ok(home, { "get_cached_audio_path", url("/louvor.mp3") });
        std::string after = listing(data / "audio_cache");
        record("audio download", step, left, after);
        // The recording whose download was answered keeps the same path, so clearing up after the
        // kill must leave it alone.
        EXPECT_EQ(ok(home, { "get_cached_audio_path", url("/salvo.mp3") }), earlier);
        EXPECT_EQ(temporaries(data), std::vector<std::string>());
        if (step == "audio-committed") {
            ASSERT_TRUE(cached.is_string());
            EXPECT_TRUE(holds(cached.get<std::string>(), song));
        } else {
            EXPECT_TRUE(cached.is_null()) << "a partial download is never taken for the recording";
        }
    }
}

TEST_F(CrashConsistency, AudioDownloadKilledBySignalMidBody)
{
    test::FakeSongsService server;
    // The server stops in the middle of the body, which holds the download open long enough for a
    // real signal to hit it.
    server.set("/louvor.mp3", test::FakeResponse { 200, pattern(512 * 1024, 's'), "audio/mpeg", {}, test::Misbehaviour::StallMidBody });
    std::string args = json { { "audioUrl", server.base_url() + "/louvor.mp3" } }.dump();
    ok(home, { "init_database" });
    int out_fd = -1;
    pid_t pid = spawn(home, { "download_audio", args }, "", "", &out_fd);
    ASSERT_GT(pid, 0);
    bool written = false;
    // Looks every 50 ms, at most 200 times, so for about 10 seconds, until a .part- file has some
    // bytes in it. Killing earlier would test a download that had written nothing. While the cache
    // folder does not exist yet, the error code ends the inner loop and the next round tries
    // again.
    for (int i = 0; i < 200 && !written; ++i) {
        std::this_thread::sleep_for(50ms);
        std::error_code ec;
        for (fs::directory_iterator it(data / "audio_cache", ec), end; !ec && it != end; it.increment(ec))
            written = written || (it->path().filename().string().starts_with(".part-") && it->file_size() > 0);
    }
    ::kill(pid, SIGKILL);
    auto outcome = finish(home, pid, out_fd);
    // The server's stalled response is let go once the client is dead, whether or not the checks
    // below pass.
    server.release_stalls();
    // Checked only after the kill and the wait, so that a failure here does not leave a runner
    // behind.
    ASSERT_TRUE(written) << "the download never wrote: " << outcome.err;
    ASSERT_TRUE(outcome.killed);
    std::string left = listing(data / "audio_cache");

    EXPECT_TRUE(ok(home, { "get_cached_audio_path", args }).is_null());
    record("audio download (a signal while the body was half sent)", "mid-body", left, listing(data / "audio_cache"));
    EXPECT_EQ(temporaries(data), std::vector<std::string>());
}

TEST_F(CrashConsistency, CrashReportWrite)
{
    for (const std::string step : { "report-temp-written", "report-renamed" }) {
        SCOPED_TRACE(step);
        fs::remove_all(data);
        // Leaves a complete report pending, which the second one is to replace.
        ok(home, { "report_boot_error", R"({"phase":"bootstrap","message":"primeiro"})" });
        kill_at(step, { "report_boot_error", R"({"phase":"bootstrap","message":"segundo"})" });
        std::string left = listing(data);

        json report = ok(home, { "check_crash_report" });
        record("crash-report write (a report pending, a second written)", step, left, listing(data));
        ASSERT_TRUE(report.is_object()) << "the pending report is whole and readable";
        // The rename decides which report is read. Killed with only the temporary file written,
        // the restart still finds "primeiro"; killed after the rename, it finds "segundo". In both
        // cases there is one whole report.
        EXPECT_EQ(report["error_message"], step == "report-renamed" ? "segundo" : "primeiro");
        EXPECT_EQ(temporaries(data), std::vector<std::string>());
    }
}

TEST_F(CrashConsistency, SeedCopy)
{
    for (const std::string step : { "seed-half-copied", "seed-copied", "seed-linked" }) {
        SCOPED_TRACE(step);
        fs::remove_all(data);
        // There is no earlier run here: the data folder was just removed, so the killed run is the
        // very first start and the copy of the seed is what it interrupts.
        kill_at(step, { "init_database" });
        std::string left = listing(data);

        // The second start has to cope with whatever the first left, be it half a copy, a whole
        // one under its temporary name or one already linked into place.
        json started = ok(home, { "init_database" });
        record("seed copy on the first start", step, left, listing(data));
        EXPECT_TRUE(started.contains("collections")) << "the program starts on a whole database";
        EXPECT_EQ(temporaries(data), std::vector<std::string>());
        auto conn = db::open_connection_at(data / "ruzeze.db");
        ASSERT_TRUE(conn) << conn.error();
        db::DbState state(std::move(*conn));
        // An answer from the program does not prove that the whole file was copied, so the
        // database is also opened directly and checked by SQLite.
        EXPECT_EQ(test::query_scalar(state, "PRAGMA integrity_check"), "ok");
    }
}

}
