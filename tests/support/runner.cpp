/*
 * Starts a command-line program as a child process and hands back what it wrote. The stream
 * functions fork directly, taking standard output through a pipe and standard error through a
 * file, while the script function goes through run_command with its commands in an input file and
 * judges the replies itself. The two remaining functions only examine captured text, telling
 * answers from events by the prefix of each line.
 */
#include "support/runner.hpp"

#include "support/program_driver.hpp"

#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <iterator>
#include <sstream>

namespace test {

namespace {


// Stops at end of file or at a read error, which look the same to the caller. End of file comes
// only once every copy of the pipe's write end is closed.
std::string read_all(int fd)
{
    std::string text;
    char buffer[4096];
    ssize_t n;
    while ((n = read(fd, buffer, sizeof buffer)) > 0)
        text.append(buffer, static_cast<size_t>(n));
    return text;
}

}

// Standard error goes to a file, so neither pipe can fill up while the other is read.
RunnerOutput run_runner_streams(const std::string& program, const std::filesystem::path& home, const std::vector<std::string>& args)
{
    auto err_path = home / "runner-stderr.txt";
    int out[2];
    if (pipe(out) != 0)
        return { "pipe failed", {} };
    pid_t pid = fork();
    if (pid == 0) {
        dup2(out[1], STDOUT_FILENO);
        close(out[0]);
        close(out[1]);
        if (!std::freopen(err_path.c_str(), "w", stderr))
            _exit(126);
        setenv("HOME", home.c_str(), 1);
        // execv wants writable pointers and a closing null. path and copies own the bytes, and
        // neither changes after the pointers are taken.
        std::vector<char*> argv;
        std::string path = program;
        argv.push_back(path.data());
        std::vector<std::string> copies = args;
        for (auto& arg : copies)
            argv.push_back(arg.data());
        argv.push_back(nullptr);
        execv(path.c_str(), argv.data());
        // Reached only when execv fails; _exit skips the exit handlers and unflushed buffers
        // inherited from the parent.
        _exit(127);
    }
    // Without this close, the parent's own write end would keep read_all waiting forever.
    close(out[1]);
    RunnerOutput output;
    output.out = read_all(out[0]);
    close(out[0]);
    int status = 0;
    // The error file is read after the child has ended, so it is complete by then.
    waitpid(pid, &status, 0);
    std::ifstream err(err_path, std::ios::binary);
    output.err.assign(std::istreambuf_iterator<char>(err), {});
    return output;
}

std::string run_runner(const std::string& program, const std::filesystem::path& home, const std::vector<std::string>& args)
{
    return run_runner_streams(program, home, args).out;
}

// Empty output passes, but a blank line or a bare "ok" without the space does not.
bool only_runner_answers(const std::string& output)
{
    std::istringstream lines(output);
    for (std::string line; std::getline(lines, line);) {
        if (!line.starts_with("ok ") && !line.starts_with("error ") && !line.starts_with("event "))
            return false;
    }
    return true;
}

// For "event x\nok {}\n" the first line is skipped, pos becomes 8 and "ok {}" is returned. The
// fallback text begins with neither prefix, so it can't pass for an answer.
std::string runner_answer(const std::string& output)
{
    size_t pos = 0;
    while (pos < output.size()) {
        size_t end = output.find('\n', pos);
        std::string line = output.substr(pos, end == std::string::npos ? std::string::npos : end - pos);
        if (line.starts_with("ok ") || line.starts_with("error "))
            return line;
        if (end == std::string::npos)
            break;
        pos = end + 1;
    }
    return "no answer in: " + output;
}

VoidResult run_runner_script(const std::filesystem::path& program, const std::filesystem::path& home,
    const std::vector<std::pair<std::string, nlohmann::ordered_json>>& commands)
{
    auto input = home / "runner-input.txt";
    {
        std::ofstream out(input);
        for (const auto& [name, args] : commands)
            out << name << ' ' << args.dump() << '\n';
    }
    auto result = run_command("HOME='" + home.string() + "' '" + program.string() + "' < '" + input.string() + "' 2>&1");
    std::istringstream lines(result.out);
    int answers = 0;
    for (std::string line; std::getline(lines, line);) {
        if (line.starts_with("error "))
            return make_error("o executor de comandos falhou: " + line);
        if (line.starts_with("ok"))
            ++answers;
    }
    if (result.status != 0 || answers != static_cast<int>(commands.size()))
        return make_error("o executor de comandos falhou (status " + std::to_string(result.status) + "): " + result.out);
    return {};
}

}
