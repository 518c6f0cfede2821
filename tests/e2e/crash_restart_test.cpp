// The real program (test build) killed with SIGKILL in the middle of a write
// (ORVALEN_CRASH_AT), then started again on the same data directory: it comes
// up with its window and page, keeps what it had reported saved, and has
// removed the temporary files. What each kill left is printed for the record.
#include "support/program_driver.hpp"
#include "support/runner.hpp"
#include "support/temp_home.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <filesystem>

namespace {

namespace fs = std::filesystem;
using json = nlohmann::ordered_json;
using test::ProgramDriver;

std::string names_in(const fs::path& folder)
{
    std::vector<std::string> names;
    for (const auto& entry : fs::directory_iterator(folder))
        names.push_back(entry.path().filename().string());
    std::sort(names.begin(), names.end());
    std::string out;
    for (const auto& name : names)
        out += (out.empty() ? "" : ", ") + name;
    return out;
}

VoidResult runner_ok(const fs::path& home, const std::vector<std::string>& args, std::string* value = nullptr)
{
    auto answer = test::runner_answer(test::run_runner(ORVALEN_CMD, home, args));
    if (!answer.starts_with("ok "))
        return make_error(args.front() + ": " + answer);
    if (value)
        *value = json::parse(answer.substr(3)).get<std::string>();
    return {};
}

// Runs one command in the page of the main window, as the console does.
Result<json> invoke(ProgramDriver& program, const std::string& command, const json& args)
{
    auto answer = TRY(program.eval("main", test::INVOKE + "return await invoke(" + json(command).dump() + ", " + args.dump() + ");"));
    if (!answer.value("ok", false))
        return make_error(command + ": " + answer.dump());
    return answer["value"];
}

// Waits for the kill, notes what it left, starts the program again and reads
// its state the way the console does at start; the answer of init_database.
json restart_after_kill(ProgramDriver& program, const std::string& what)
{
    auto status = program.wait_exit();
    EXPECT_TRUE(status) << program.output();
    EXPECT_EQ(status.value_or(0), -SIGKILL) << program.output();
    std::string left = names_in(program.data_dir());
    auto restarted = program.relaunch();
    EXPECT_TRUE(restarted) << (restarted ? "" : restarted.error()) << program.output();
    EXPECT_TRUE(program.wait_for_page());
    auto opened = invoke(program, "init_database", json::object());
    EXPECT_TRUE(opened) << (opened ? "" : opened.error());
    std::printf("[kill] the program, %s\n  left after the kill: %s\n  after the restart:  %s\n", what.c_str(), left.c_str(),
        names_in(program.data_dir()).c_str());
    return opened ? *opened : json();
}

TEST(CrashRestartTest, KilledWhileTheClockPictureIsSwappedItStartsWithThePictureItsSettingNames)
{
    if (!std::getenv("DISPLAY"))
        FAIL() << "sem DISPLAY: rode sob tests/e2e/with-display";
    test::TempDir sources;
    test::write_text(sources / "antigo.png", std::string(100 * 1024, 'o'));
    test::write_text(sources / "novo.jpg", std::string(300 * 1024, 'n'));
    std::string old_path;
    auto prepare = [&](const fs::path& home) -> VoidResult {
        TRY_VOID(runner_ok(home, { "save_clock_background", json { { "path", (sources / "antigo.png").string() } }.dump() }, &old_path));
        return runner_ok(home, { "save_setting", json { { "key", "clockBackground" }, { "value", old_path } }.dump() });
    };
    auto started = ProgramDriver::launch(ORVALEN_TEST_PROGRAM, prepare, { { "ORVALEN_CRASH_AT", "clock-swapped" } });
    ASSERT_TRUE(started) << started.error();
    auto& program = **started;
    ASSERT_TRUE(program.wait_for_page());

    auto saved = invoke(program, "save_clock_background", { { "path", (sources / "novo.jpg").string() } });
    EXPECT_FALSE(saved) << "answered before the kill: " << saved->dump();
    json settings = restart_after_kill(program, "clock background save at clock-swapped");
    EXPECT_EQ(settings["settings"]["clockBackground"], old_path);
    EXPECT_EQ(test::read_text(old_path), std::string(100 * 1024, 'o'));
    for (const auto& entry : fs::directory_iterator(program.data_dir()))
        EXPECT_FALSE(entry.path().filename().string().ends_with(".tmp")) << entry.path();
}

TEST(CrashRestartTest, KilledWhilePublishingTheSeedCopyItStartsOnAWholeDatabase)
{
    if (!std::getenv("DISPLAY"))
        FAIL() << "sem DISPLAY: rode sob tests/e2e/with-display";
    auto started = ProgramDriver::start_without_hook(ORVALEN_TEST_PROGRAM, {}, { { "ORVALEN_CRASH_AT", "seed-linked" } });
    ASSERT_TRUE(started) << started.error();
    auto& program = **started;
    json opened = restart_after_kill(program, "first start at seed-linked");
    EXPECT_TRUE(opened["collections"].is_array());
    for (const auto& entry : fs::directory_iterator(program.data_dir()))
        EXPECT_FALSE(entry.path().filename().string().starts_with("ruzeze.db.seed-")) << entry.path();
}

}
