// First starts of the command runner on an empty home: without a session bus
// nothing keeps two of them apart, and both copy the seed database at once.
// Each copies into a temporary of its own and publishes it without replacing
// the other's, so both start on the one database and no copy is left behind;
// the next start removes the copies of starts that died, never the copy of a
// start still running.
#include "db/database.hpp"
#include "support/db_query.hpp"
#include "support/runner.hpp"
#include "support/temp_home.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <fcntl.h>
#include <filesystem>
#include <string>
#include <sys/wait.h>
#include <unistd.h>
#include <vector>

namespace {

namespace fs = std::filesystem;

struct Started {
    pid_t pid { -1 };
    int out { -1 };
};

// Forks a runner of `init_database` that waits for the write end of `gate` to
// close before it starts, so several of them start at the same instant.
Started start_waiting(const fs::path& home, const int (&gate)[2], int index)
{
    int out[2];
    if (::pipe(out) != 0)
        return {};
    pid_t pid = ::fork();
    if (pid == 0) {
        ::dup2(out[1], STDOUT_FILENO);
        ::close(out[0]);
        ::close(out[1]);
        int err = ::open((home / ("runner-stderr-" + std::to_string(index) + ".txt")).c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
        ::dup2(err, STDERR_FILENO);
        ::setenv("HOME", home.c_str(), 1);
        ::close(gate[1]);
        char byte;
        while (::read(gate[0], &byte, 1) > 0) {
        }
        ::close(gate[0]);
        std::string program = ORVALEN_CMD_PATH;
        std::string command = "init_database";
        char* argv[] = { program.data(), command.data(), nullptr };
        ::execv(program.c_str(), argv);
        ::_exit(127);
    }
    ::close(out[1]);
    return { pid, out[0] };
}

std::string finish(const Started& started)
{
    std::string text;
    char buffer[4096];
    ssize_t n;
    while ((n = ::read(started.out, buffer, sizeof buffer)) > 0)
        text.append(buffer, static_cast<size_t>(n));
    ::close(started.out);
    int status = 0;
    ::waitpid(started.pid, &status, 0);
    return text;
}

// The data directory's entries other than the database.
std::vector<std::string> others(const fs::path& data)
{
    std::vector<std::string> names;
    for (const auto& entry : fs::directory_iterator(data)) {
        std::string name = entry.path().filename().string();
        if (name != "ruzeze.db")
            names.push_back(name);
    }
    std::sort(names.begin(), names.end());
    return names;
}

std::string integrity(const fs::path& db_path)
{
    auto conn = db::open_connection_at(db_path);
    if (!conn)
        return conn.error();
    db::DbState state(std::move(*conn));
    return test::query_scalar(state, "PRAGMA integrity_check") + ", " + test::query_scalar(state, "SELECT COUNT(*) FROM collections")
        + " collections";
}

std::string init(const fs::path& home)
{
    return test::runner_answer(test::run_runner(ORVALEN_CMD_PATH, home, { "init_database" }));
}

TEST(FirstStart, TwoAtOnceBothStartOnOneDatabase)
{
    constexpr int ROUNDS = 25;
    for (int round = 0; round < ROUNDS; ++round) {
        SCOPED_TRACE("round " + std::to_string(round));
        test::TempDir home;
        int gate[2];
        ASSERT_EQ(::pipe(gate), 0);
        Started first = start_waiting(home.path(), gate, 1);
        Started second = start_waiting(home.path(), gate, 2);
        ::close(gate[0]);
        ::close(gate[1]);
        ASSERT_GT(first.pid, 0);
        ASSERT_GT(second.pid, 0);
        std::string answers[] = { test::runner_answer(finish(first)), test::runner_answer(finish(second)) };
        for (int i = 0; i < 2; ++i)
            EXPECT_TRUE(answers[i].starts_with("ok ")) << "start " << i + 1 << ": " << answers[i] << "\n"
                                                        << test::read_text(home / ("runner-stderr-" + std::to_string(i + 1) + ".txt"));
        fs::path data = home / ".orvalen";
        EXPECT_EQ(others(data), std::vector<std::string>()) << "a copy of the seed was left";
        EXPECT_EQ(integrity(data / "ruzeze.db"), "ok, 3 collections");
        if (HasFailure())
            break;
    }
}

// The fault of a name shared by every start, step by step: another start,
// still writing its copy, truncates the one temporary this start is about to
// publish and writes on. With a temporary of its own, this start's database
// never receives those writes.
TEST(FirstStart, AnotherStartStillCopyingCannotWriteIntoThePublishedDatabase)
{
    test::TempDir home;
    fs::path data = home / ".orvalen";
    fs::create_directories(data);
    // The other start's copy, under the name earlier versions shared.
    int other = ::open((data / "ruzeze.db.seed-tmp").c_str(), O_RDWR | O_CREAT, 0644);
    ASSERT_GE(other, 0);

    EXPECT_TRUE(init(home.path()).starts_with("ok "));
    // The other start goes on: it truncated the file when it opened it, and
    // has written half of its copy.
    ASSERT_EQ(::ftruncate(other, 0), 0);
    std::string half(64 * 1024, 'x');
    ASSERT_EQ(::pwrite(other, half.data(), half.size(), 0), static_cast<ssize_t>(half.size()));
    ::close(other);

    EXPECT_EQ(integrity(data / "ruzeze.db"), "ok, 3 collections");
    EXPECT_TRUE(init(home.path()).starts_with("ok "));
    EXPECT_EQ(others(data), std::vector<std::string>());
}

// What the start-up sweep removes beside an existing database: the copies of
// starts that no longer run, those not written for a minute (their pid may
// have been given to another process), the shared name of earlier versions;
// and what it keeps: the fresh copy of a start that runs (this test).
TEST(FirstStart, TheNextStartRemovesOnlyTheCopiesOfStartsThatEnded)
{
    test::TempDir home;
    fs::path data = home / ".orvalen";
    ASSERT_TRUE(init(home.path()).starts_with("ok "));

    pid_t ended = ::fork();
    if (ended == 0)
        ::_exit(0);
    ASSERT_GT(ended, 0);
    ::waitpid(ended, nullptr, 0);
    const std::string running = std::to_string(::getpid());
    struct Planted {
        std::string name;
        std::chrono::minutes age;
        bool kept;
    };
    const Planted planted[] = {
        { "ruzeze.db.seed-" + std::to_string(ended) + "-0123456789abcdef.tmp", std::chrono::minutes(0), false },
        { "ruzeze.db.seed-" + running + "-0123456789abcdef.tmp", std::chrono::minutes(0), true },
        { "ruzeze.db.seed-" + running + "-fedcba9876543210.tmp", std::chrono::minutes(2), false },
        { "ruzeze.db.seed-tmp", std::chrono::minutes(0), false },
        // Not a seed copy: never touched.
        { "ruzeze.db.seed-notes.tmp", std::chrono::minutes(5), true },
    };
    for (const auto& file : planted) {
        test::write_text(data / file.name, "copia");
        fs::last_write_time(data / file.name, fs::file_time_type::clock::now() - file.age);
    }

    EXPECT_TRUE(init(home.path()).starts_with("ok "));
    for (const auto& file : planted)
        EXPECT_EQ(fs::exists(data / file.name), file.kept) << file.name;
}

}
