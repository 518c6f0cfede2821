#pragma once

#include <filesystem>
#include <string>
#include <vector>

namespace test {

// Runs the command runner (orvalen-cmd at `program`) with HOME set to `home`
// and returns everything it wrote to its standard output.
std::string run_runner(const std::string& program, const std::filesystem::path& home, const std::vector<std::string>& args);

// The first line of the runner's output that starts with "ok " or "error ".
std::string runner_answer(const std::string& output);

}
