#pragma once

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <random>
#include <cstdio>
#include <fcntl.h>
#include <unistd.h>
#include <vector>

namespace bench {

// The p-th quantile (0…1) of the measured values, nearest rank.
inline double percentile(std::vector<double> values, double p)
{
    if (values.empty())
        return 0;
    std::sort(values.begin(), values.end());
    size_t index = static_cast<size_t>(p * static_cast<double>(values.size() - 1) + 0.5);
    return values[std::min(index, values.size() - 1)];
}

// The migrations narrate on standard output; the figures go there too, so the
// narration is silenced while a data set is built.
struct QuietStdout {
    int saved;
    QuietStdout()
    {
        std::fflush(stdout);
        saved = ::dup(1);
        int null = ::open("/dev/null", O_WRONLY);
        ::dup2(null, 1);
        ::close(null);
    }
    ~QuietStdout()
    {
        std::fflush(stdout);
        ::dup2(saved, 1);
        ::close(saved);
    }
    QuietStdout(const QuietStdout&) = delete;
    QuietStdout& operator=(const QuietStdout&) = delete;
};

// A file of `size` pseudo-random bytes (the same for a seed): a photo's weight
// without a picture's structure, for copies that never decode it.
inline void write_random_file(const std::filesystem::path& file, size_t size, unsigned seed = 7)
{
    std::ofstream out(file, std::ios::binary);
    std::mt19937 random(seed);
    std::vector<char> bytes(size);
    for (auto& byte : bytes)
        byte = static_cast<char>(random());
    out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
}

}
