#pragma once

#include <filesystem>
#include <string>
#include <vector>

namespace test {

struct RunnerOutput {
    std::string out; // standard output
    std::string err; // standard error
};

// Runs the command runner (orvalen-cmd at `program`) with HOME set to `home`
// and returns what it wrote to each stream.
RunnerOutput run_runner_streams(const std::string& program, const std::filesystem::path& home, const std::vector<std::string>& args);

// Like run_runner_streams, only its standard output.
std::string run_runner(const std::string& program, const std::filesystem::path& home, const std::vector<std::string>& args);

// Whether every line of the runner's standard output is an answer or an event.
bool only_runner_answers(const std::string& output);

// The first line of the runner's output that starts with "ok " or "error ".
std::string runner_answer(const std::string& output);

}
