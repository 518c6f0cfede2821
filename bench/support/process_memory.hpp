#pragma once

#include <sys/types.h>

#include <cctype>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <utility>
#include <vector>

// The memory of a program and of every process it started (the WebKit web and
// network processes), read from /proc.
namespace bench {

inline long status_kb(pid_t pid, const std::string& key)
{
    std::ifstream in("/proc/" + std::to_string(pid) + "/status");
    for (std::string line; std::getline(in, line);) {
        if (line.starts_with(key + ":"))
            return std::strtol(line.c_str() + key.size() + 1, nullptr, 10);
    }
    return 0;
}

// One figure of /proc/PID/smaps_rollup ("Pss", "Private_Dirty", …), in KiB.
inline long rollup_kb(pid_t pid, const std::string& key)
{
    std::ifstream in("/proc/" + std::to_string(pid) + "/smaps_rollup");
    for (std::string line; std::getline(in, line);) {
        if (line.starts_with(key + ":"))
            return std::strtol(line.c_str() + key.size() + 1, nullptr, 10);
    }
    return 0;
}

inline long pss_kb(pid_t pid)
{
    return rollup_kb(pid, "Pss");
}

// Pages of the process alone. Pss also counts a share of the library pages
// every other WebKit program on the machine maps, so it falls when they run;
// this does not, and is what to compare between two variants.
inline long private_kb(pid_t pid)
{
    return rollup_kb(pid, "Private_Clean") + rollup_kb(pid, "Private_Dirty");
}

struct Process {
    pid_t pid;
    std::string name;
};

// The program and every process below it (its WebKit web and network processes).
inline std::vector<Process> process_tree(pid_t root)
{
    std::vector<std::pair<pid_t, pid_t>> parents; // pid, ppid
    std::vector<std::pair<pid_t, std::string>> names;
    for (const auto& entry : std::filesystem::directory_iterator("/proc")) {
        const std::string name = entry.path().filename().string();
        if (name.empty() || !std::isdigit(static_cast<unsigned char>(name[0])))
            continue;
        std::ifstream in(entry.path() / "stat");
        std::string stat;
        std::getline(in, stat);
        auto open = stat.find('(');
        auto close = stat.rfind(')');
        if (open == std::string::npos || close == std::string::npos)
            continue;
        std::istringstream rest(stat.substr(close + 2));
        char state = 0;
        pid_t ppid = 0;
        rest >> state >> ppid;
        pid_t pid = std::stoi(name);
        parents.emplace_back(pid, ppid);
        names.emplace_back(pid, stat.substr(open + 1, close - open - 1));
    }
    std::vector<Process> tree { { root, "" } };
    for (size_t i = 0; i < tree.size(); ++i) {
        for (const auto& [pid, ppid] : parents) {
            if (ppid == tree[i].pid)
                tree.push_back({ pid, "" });
        }
    }
    for (auto& p : tree) {
        for (const auto& [pid, name] : names) {
            if (pid == p.pid)
                p.name = name;
        }
    }
    return tree;
}

struct Memory {
    long rss_kb { 0 };
    long pss_kb { 0 };
    long private_kb { 0 };
    std::string parts;
};

// Resident and proportional memory of the program and its WebKit processes.
inline Memory memory_of(pid_t root)
{
    Memory m;
    for (const auto& proc : process_tree(root)) {
        long r = status_kb(proc.pid, "VmRSS");
        long s = pss_kb(proc.pid);
        long own = private_kb(proc.pid);
        m.rss_kb += r;
        m.pss_kb += s;
        m.private_kb += own;
        m.parts += "    " + proc.name + " (" + std::to_string(proc.pid) + "): VmRSS " + std::to_string(r / 1024) + " MiB, Pss "
            + std::to_string(s / 1024) + " MiB, privada " + std::to_string(own / 1024) + " MiB, RssAnon "
            + std::to_string(status_kb(proc.pid, "RssAnon") / 1024) + " MiB\n";
    }
    return m;
}

}
