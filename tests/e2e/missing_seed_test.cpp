// The real program (test build) started from a folder without its resources:
// the database cannot be created, so start-up fails, the process ends non-zero
// and a crash report names the step that failed.
#include "support/program_driver.hpp"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <sstream>

namespace {

using json = nlohmann::ordered_json;
using test::ProgramDriver;

TEST(MissingSeedTest, StartUpFailsWithACrashReportNamingTheDatabaseStep)
{
    if (!std::getenv("DISPLAY"))
        FAIL() << "sem DISPLAY: rode sob tests/e2e/with-display";
    test::TempDir folder;
    auto copy = folder.path() / "projecao-orvalen-test";
    std::filesystem::copy_file(ORVALEN_TEST_PROGRAM, copy);
    ASSERT_FALSE(std::filesystem::exists(folder.path() / "resources"));

    auto started = ProgramDriver::start_without_hook(copy);
    ASSERT_TRUE(started) << started.error();
    auto& program = **started;

    auto status = program.wait_exit();
    ASSERT_TRUE(status) << "o programa não terminou:\n" << program.output();
    EXPECT_NE(*status, 0) << program.output();
    EXPECT_GT(*status, 0) << "terminou por sinal: " << program.output();

    auto report_path = program.data_dir() / "crash_report.json";
    ASSERT_TRUE(std::filesystem::exists(report_path)) << program.output();
    std::ifstream in(report_path);
    std::ostringstream text;
    text << in.rdbuf();
    json report = json::parse(text.str(), nullptr, false);
    ASSERT_TRUE(report.is_object()) << text.str();
    const std::string message = report.value("error_message", "");
    EXPECT_NE(message.find("Erro ao garantir existência do banco: "), std::string::npos) << text.str();
    EXPECT_NE(report.value("error_details", "").find("Erro ao garantir existência do banco: "), std::string::npos) << text.str();
    EXPECT_EQ(report["phase"], "panic") << text.str();
    EXPECT_EQ(report["app_version"], "0.6.0") << text.str();
    EXPECT_TRUE(report["action_log"].is_array()) << text.str();

    // Exactly one report, no temporary left beside it, and no database made up.
    int files = 0;
    for (const auto& entry : std::filesystem::directory_iterator(program.data_dir())) {
        const std::string name = entry.path().filename().string();
        if (name.find("crash_report") != std::string::npos)
            ++files;
        EXPECT_FALSE(name.starts_with("ruzeze.db")) << name;
    }
    EXPECT_EQ(files, 1);
}

}
