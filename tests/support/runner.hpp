#pragma once

#include "util/result.hpp"

#include <nlohmann/json.hpp>

#include <filesystem>
#include <string>
#include <utility>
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

// Feeds the runner at `program`, with HOME set to `home`, one "NAME JSON" line
// per command; fails unless every command answered "ok".
VoidResult run_runner_script(const std::filesystem::path& program, const std::filesystem::path& home,
    const std::vector<std::pair<std::string, nlohmann::ordered_json>>& commands);

// Whether every line of the runner's standard output is an answer or an event.
bool only_runner_answers(const std::string& output);

// The first line of the runner's output that starts with "ok " or "error ".
std::string runner_answer(const std::string& output);

}
