#pragma once

#include "support/program_driver.hpp"

#include <cstdio>
#include <cstdlib>
#include <string>

// The benchmarks that drive the real program: a failed step ends the run with
// its text and what the program printed.
namespace bench {

[[noreturn]] inline void fail_run(const char* bench, const std::string& text, test::ProgramDriver* program = nullptr)
{
    std::fprintf(stderr, "%s: %s\n", bench, text.c_str());
    if (program)
        std::fprintf(stderr, "--- saída do programa ---\n%s\n", program->output().c_str());
    std::exit(1);
}

// The value of a page script, or the end of the run.
inline nlohmann::ordered_json must_value(const char* bench, Result<nlohmann::ordered_json> value, test::ProgramDriver& program,
    const char* what)
{
    if (!value)
        fail_run(bench, std::string(what) + ": " + value.error(), &program);
    return *value;
}

}
