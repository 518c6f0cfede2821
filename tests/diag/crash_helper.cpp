// A small program that fails in one chosen way after installing the crash
// capture, so the tests can watch a real process die (or survive) and read the
// report it leaves. Usage: diag_crash_helper CASE DATA_DIR
#include "app/app_context.hpp"
#include "app/dispatch.hpp"
#include "app/runtime.hpp"
#include "app/setup.hpp"
#include "diag/action_log.hpp"
#include "diag/crash_capture.hpp"
#include "support/fake_shell.hpp"

#include <sys/resource.h>

#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <future>
#include <stdexcept>
#include <string>
#include <thread>

namespace {

// Deep enough to overflow any stack; the argument keeps the compiler from
// turning it into a loop.
int recurse(int depth)
{
    volatile char frame[1024];
    frame[0] = static_cast<char>(depth);
    if (depth < 0)
        return frame[0];
    return recurse(depth + 1) + frame[0];
}

// A write through a null pointer that reaches the processor: under the
// undefined-behaviour sanitizer the store would be reported and stopped before
// it faulted, and the crash capture would see no signal. The pointer is read
// from a volatile, so no optimiser can prove it null and drop the store.
__attribute__((no_sanitize_undefined)) void write_through_null()
{
    volatile int* volatile target = nullptr;
    *target = 1;
}

void log_two_actions()
{
    auto& log = *diag::process_action_log();
    (void)log.log_action("select_song", std::string(R"({"id":7})"));
    (void)log.log_action("navigate_tab", std::nullopt);
}

}

// This program crashes on purpose, to watch the program's own crash capture:
// in the sanitizer build the sanitizers' own fatal-signal handlers would take
// those signals first, print their report and exit without the signal.
extern "C" const char* __asan_default_options()
{
    return "handle_segv=0:handle_sigbus=0:handle_sigfpe=0:handle_sigill=0:handle_abort=0";
}

int main(int argc, char** argv)
{
    if (argc < 3)
        return 2;
    rlimit no_core { 0, 0 };
    setrlimit(RLIMIT_CORE, &no_core);
    const std::string which = argv[1];
    std::optional<std::filesystem::path> data_dir;
    if (std::string(argv[2]) != "-")
        data_dir = std::filesystem::path(argv[2]);
    diag::install_crash_capture(data_dir);
    log_two_actions();

    if (which == "main-exception")
        throw std::runtime_error("falha na thread principal");
    if (which == "worker-exception") {
        std::thread worker([] { throw std::runtime_error("falha na thread de trabalho"); });
        worker.join();
    }
    if (which == "async-command") {
        test::FakeShell shell;
        app::Runtime runtime(1, 1);
        app::AppContext context(shell, runtime, config::BuildSettings::defaults());
        app::Dispatcher dispatcher(context, { { "explode", app::CommandMode::Async, [](app::AppContext&, const shell::Args&) -> Result<app::json> {
                                                   throw std::runtime_error("falha no comando assíncrono");
                                               } } });
        dispatcher.set_exception_hook(&app::record_command_exception);
        std::promise<Result<app::json>> answered;
        dispatcher.dispatch("explode", app::json::object(), app::Reply([&](Result<app::json> r) { answered.set_value(std::move(r)); }));
        auto result = answered.get_future().get();
        std::printf("answer: %s\n", result ? "ok" : result.error().c_str());
        runtime.shutdown();
        return 0;
    }
    if (which == "raise-segv")
        std::raise(SIGSEGV);
    if (which == "raise-fpe")
        std::raise(SIGFPE);
    if (which == "null-write")
        write_through_null();
    if (which == "stack-overflow")
        return recurse(argc);
    if (which == "abort")
        std::abort();
    if (which == "exception-under-lock") {
        (void)diag::process_action_log()->handle()->with([](diag::ActionLog&) { throw std::runtime_error("falha com o log travado"); });
    }
    if (which == "segv-under-lock") {
        (void)diag::process_action_log()->handle()->with([](diag::ActionLog&) { std::raise(SIGSEGV); });
    }
    if (which == "setup-failure") {
        test::FakeShell shell;
        shell.on_fatal_error = [](const std::string& text) { std::printf("dialog: %s\n", text.c_str()); };
        app::Runtime runtime(1, 1);
        app::AppContext context(shell, runtime, config::BuildSettings::defaults());
        app::fail_setup(context, "Erro ao garantir existência do banco: Seed DB não encontrado");
    }
    return 0;
}
