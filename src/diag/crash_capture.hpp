#pragma once

#include "diag/action_log.hpp"

#include <cstddef>
#include <filesystem>
#include <memory>
#include <optional>
#include <source_location>
#include <string>
#include <string_view>

// Capture of the failures that end the process (an exception no one catches,
// on any thread; a fatal signal) and of those it survives (an exception that
// escapes a command): each leaves crash_report.json in the data directory with
// the action log of the moment, for the console to show and upload later.
namespace diag {

// Installs the terminate handler and the signal handlers (SIGSEGV, SIGBUS,
// SIGFPE, SIGILL, SIGABRT) for the whole process, and an alternate signal stack
// for the calling thread. Call it once, first thing on the main thread, before
// any other thread exists. data_dir is the application data directory (nullopt
// when no home directory is known: reports are then only printed).
void install_crash_capture(std::optional<std::filesystem::path> data_dir,
    std::shared_ptr<LockedActionLog> action_log = process_action_log()->handle());

// Gives the calling thread its own alternate signal stack (freed when the thread
// ends), so even a stack overflow on it is reported. Idempotent per thread.
void prepare_thread_for_crash_capture();

// "file:line:column" of a source location.
std::string location_text(const std::source_location& location);

// Writes a report (message, "{message} at {location}", the action log when its
// lock is free) and prints "[crash_report] Panic capturado: {details}". For
// failures the program survives, and for fatal ones it ends by itself. Any
// thread; never throws.
void record_failure(std::string_view message, std::string_view location) noexcept;

// Ends the process with status after a recorded fatal failure, without running
// destructors or static finalisers (other threads may still be running) and
// without a second report from any signal that follows.
[[noreturn]] void exit_after_failure(int status) noexcept;

namespace detail {

// The fields of a report written from a signal handler; plain C strings so the
// handler touches no heap.
struct SignalReportFields {
    const char* report_id;
    const char* error_message;
    const char* error_details;
    const char* timestamp;
    const char* app_version;
    const char* phase;
};

// Renders the report exactly as render_report() would, into out, copying the
// action log only when its lock is free this instant. Heap-free as long as the
// lock is not poisoned. Returns the length, or 0 when it does not fit.
size_t render_report_into(char* out, size_t capacity, const SignalReportFields& fields, LockedActionLog* action_log) noexcept;

}

}
