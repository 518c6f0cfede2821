// Measures, inside the page, how long one command takes from postMessage to the
// resolved promise: a built-in answered by the shell and a program command
// answered by the dispatcher. Prints the mean per call and the p50, p95 and max
// of the per-call means of each batch, in milliseconds.
#include "support/program_driver.hpp"

#include <cstdio>
#include <cstdlib>
#include <string>

namespace {

// The page's clock is coarsened to whole milliseconds, so calls are timed in
// batches of 50 sequential round trips; the figures are per call.
const char* MEASURE = R"JS(
const post = (cmd) => window.webkit.messageHandlers.orvalen.postMessage(JSON.stringify({ cmd, args: {} })).catch(() => null);
const BATCH = 50;
for (let i = 0; i < 200; i++) await post(CMD); // warm-up
const batches = [];
const begin = performance.now();
for (let b = 0; b < Math.ceil(N / BATCH); b++) {
  const start = performance.now();
  for (let i = 0; i < BATCH; i++) await post(CMD);
  batches.push((performance.now() - start) / BATCH);
}
const total = performance.now() - begin;
batches.sort((a, b) => a - b);
const at = (q) => batches[Math.min(batches.length - 1, Math.floor(q * batches.length))];
return { calls: batches.length * BATCH, mean: total / (batches.length * BATCH), p50: at(0.5), p95: at(0.95), max: batches[batches.length - 1] };
)JS";

}

int main(int argc, char** argv)
{
    int calls = argc > 1 ? std::atoi(argv[1]) : 5000;
    auto program = test::ProgramDriver::launch(ORVALEN_TEST_PROGRAM);
    if (!program) {
        std::fprintf(stderr, "%s\n", program.error().c_str());
        return 1;
    }
    if (auto page = (*program)->wait_for_page(); !page) {
        std::fprintf(stderr, "%s\n", page.error().c_str());
        return 1;
    }
    // A built-in the shell answers itself, and a program command through the dispatcher.
    for (const char* cmd : { "plugin:app|version", "get_platform" }) {
        std::string script = "const CMD = " + nlohmann::json(cmd).dump() + ";\nconst N = " + std::to_string(calls) + ";\n" + MEASURE;
        auto result = (*program)->eval("main", script);
        if (!result) {
            std::fprintf(stderr, "%s\n", result.error().c_str());
            return 1;
        }
        const auto& r = *result;
        std::printf("%-22s calls=%d mean=%.3f ms  batches: p50=%.3f ms p95=%.3f ms max=%.3f ms\n", cmd, r["calls"].get<int>(),
            r["mean"].get<double>(), r["p50"].get<double>(), r["p95"].get<double>(), r["max"].get<double>());
    }
    return 0;
}
