/*
 * Turns a failure that ends the process into a crash report file and a line on standard error. A
 * fatal signal is handled with buffers and paths prepared beforehand, while an uncaught exception
 * goes through record_failure, which may use the heap. Both paths first compete for one atomic
 * claim, so a single thread reports and the others wait a limited time for it to finish.
 * install_crash_capture has to run first, because without its configuration no file is written.
 * Signal stacks belong to a thread, so each further thread needs its own call to
 * prepare_thread_for_crash_capture.
 */
#include "diag/crash_capture.hpp"

#include "config/build_settings.hpp"
#include "diag/crash_report.hpp"
#include "util/synced_rename.hpp"
#include "util/timestamps.hpp"
#include "util/uuid.hpp"

#include <execinfo.h>
#include <fcntl.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <ucontext.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <exception>

namespace diag {

namespace {

constexpr size_t PATH_CAPACITY = 4096;
constexpr size_t REPORT_CAPACITY = 512 * 1024;
constexpr int FATAL_SIGNALS[] = { SIGSEGV, SIGBUS, SIGFPE, SIGILL, SIGABRT };

// Everything the fatal-signal path needs, prepared at install time so the
// handler only formats into static memory and makes system calls.
struct CaptureConfig {
    // False when no data directory was given or its paths do not fit the buffers; a failure then
    // produces only the line on standard error.
    bool have_dir { false };
    std::filesystem::path data_dir;
    // Left writable because make_directories cuts it at each slash while it works.
    char dir[PATH_CAPACITY] {};
    char final_path[PATH_CAPACITY] {};
    char temp_path[PATH_CAPACITY] {};
    // Made at install time and used by the signal path alone. One id is enough there, since the
    // claim lets at most one signal report through; record_failure makes a new id for each report.
    char report_id[40] {};
    char app_version[32] {};
    std::shared_ptr<LockedActionLog> action_log;
    // Indexed by the signal number itself, so most slots stay unused.
    struct sigaction previous[NSIG] {};
    std::terminate_handler previous_terminate { nullptr };
};

// Null until install_crash_capture runs, then set once and not freed, so a handler can read it at
// any moment until the process ends.
CaptureConfig* g_config = nullptr;

// The thread that is writing the report of a failure that ends the process
// (0: none yet), and whether that report is complete. A terminate that ends in
// abort() raises SIGABRT on the same thread: that signal finds the claim and
// writes nothing.
std::atomic<pid_t> g_fatal_claim { 0 };
std::atomic<bool> g_fatal_done { false };

// Static because 512 KiB would overflow the signal stack, which has little more than 64 KiB.
// Neither buffer has a lock: the signal handler touches them only after winning the claim.
char g_report_buffer[REPORT_CAPACITY];
char g_details_buffer[1024];

pid_t current_tid()
{
    return static_cast<pid_t>(::syscall(SYS_gettid));
}

void write_all(int fd, const char* data, size_t length)
{
    // write may take only part of the data, so the loop goes on from where it stopped. Any error
    // but an interruption ends it silently, as a handler has nobody to report to.
    while (length > 0) {
        ssize_t n = ::write(fd, data, length);
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0)
            return;
        data += n;
        length -= static_cast<size_t>(n);
    }
}

void write_text(int fd, const char* text)
{
    write_all(fd, text, std::strlen(text));
}

// Bounded appends into a fixed buffer; once something does not fit, everything
// after it is refused and the writer reports overflow.
struct Writer {
    char* data;
    size_t capacity;
    size_t length { 0 };
    bool overflow { false };

    void put(const char* text, size_t n)
    {
        // length does not exceed capacity, so the subtraction cannot wrap. With 1020 of 1024 bytes
        // used, a piece of 4 fits and one of 5 sets overflow without copying a part of it.
        if (overflow || n > capacity - length) {
            overflow = true;
            return;
        }
        std::memcpy(data + length, text, n);
        length += n;
    }
    void put(const char* text) { put(text, std::strlen(text)); }
    void put(char c) { put(&c, 1); }

    // A JSON string as the JSON writer escapes it (non-ASCII as is).
    void put_json_string(const char* text, size_t n)
    {
        static constexpr char HEX[] = "0123456789abcdef";
        put('"');
        for (size_t i = 0; i < n; ++i) {
            auto c = static_cast<unsigned char>(text[i]);
            switch (c) {
            case '"':
                put("\\\"");
                break;
            case '\\':
                put("\\\\");
                break;
            case '\b':
                put("\\b");
                break;
            case '\f':
                put("\\f");
                break;
            case '\n':
                put("\\n");
                break;
            case '\r':
                put("\\r");
                break;
            case '\t':
                put("\\t");
                break;
            default:
                if (c < 0x20) {
                    char escaped[6] = { '\\', 'u', '0', '0', HEX[c >> 4], HEX[c & 0xf] };
                    put(escaped, sizeof escaped);
                } else {
                    put(static_cast<char>(c));
                }
            }
        }
        put('"');
    }
    void put_json_string(const char* text) { put_json_string(text, std::strlen(text)); }
    void put_json_string(const std::string& text) { put_json_string(text.data(), text.size()); }

    void put_hex(uintptr_t value)
    {
        // Digits come out lowest first and are written back in reverse: 0x2a is stored as 'a', '2'
        // and printed as 0x2a. The do-while form makes zero print as 0x0 instead of a bare prefix.
        char digits[2 + sizeof(uintptr_t) * 2];
        size_t count = 0;
        do {
            digits[count++] = "0123456789abcdef"[value & 0xf];
            value >>= 4;
        } while (value != 0);
        put("0x");
        while (count > 0)
            put(digits[--count]);
    }

    // A completely full buffer loses its last byte to the NUL, so the text can be passed on as a C
    // string even after an overflow.
    void terminate_c_string()
    {
        if (length < capacity)
            data[length] = '\0';
        else if (capacity > 0)
            data[capacity - 1] = '\0';
    }
};

// JSON allows no comma after the final member, so the caller has to mark that one with last. A
// null value is written as a bare null, without quotes.
void put_member(Writer& w, const char* key, const char* value, bool last = false)
{
    w.put("  ");
    w.put_json_string(key);
    w.put(": ");
    if (value)
        w.put_json_string(value);
    else
        w.put("null");
    w.put(last ? "\n" : ",\n");
}

// Creates dir and its missing parents with mkdir(2) only.
void make_directories(char* dir)
{
    // For "/a/b" this calls mkdir on "/a" and then on "/a/b". Starting at index 1 skips the
    // leading slash, which would otherwise give an empty path. Each slash is put back before
    // moving on, so the buffer ends up as it came and can still be handed to rename_synced.
    size_t length = std::strlen(dir);
    for (size_t i = 1; i <= length; ++i) {
        if (i == length || dir[i] == '/') {
            char saved = dir[i];
            dir[i] = '\0';
            (void)::mkdir(dir, 0755); // an existing directory is no error
            dir[i] = saved;
        }
    }
}

// out must have room for RFC3339_MAX characters and the NUL added here.
void current_timestamp(char* out)
{
    timespec now {};
    clock_gettime(CLOCK_REALTIME, &now);
    size_t length = util::format_rfc3339_utc_into(out, now.tv_sec, static_cast<uint32_t>(now.tv_nsec));
    out[length] = '\0';
}

const char* signal_name(int sig)
{
    // Returns literals only, so it can be called inside a signal handler.
    switch (sig) {
    case SIGSEGV:
        return "SIGSEGV";
    case SIGBUS:
        return "SIGBUS";
    case SIGFPE:
        return "SIGFPE";
    case SIGILL:
        return "SIGILL";
    case SIGABRT:
        return "SIGABRT";
    default:
        return "?";
    }
}

const char* signal_meaning(int sig)
{
    switch (sig) {
    case SIGSEGV:
        return "acesso inválido à memória";
    case SIGBUS:
        return "erro de barramento";
    case SIGFPE:
        return "erro aritmético";
    case SIGILL:
        return "instrução ilegal";
    case SIGABRT:
        return "programa abortado";
    default:
        return "sinal desconhecido";
    }
}

void reraise(int sig)
{
    struct sigaction action {};
    if (g_config) {
        // The saved action may be another handler installed earlier; it then gets its turn.
        // SIG_IGN is replaced by the default because the raised signal would be discarded and the
        // process would carry on after its failure. sa_handler is looked at only without
        // SA_SIGINFO, as the two kinds of handler share storage.
        action = g_config->previous[sig];
        if (!(action.sa_flags & SA_SIGINFO) && (action.sa_handler == SIG_IGN))
            action.sa_handler = SIG_DFL;
    } else {
        action.sa_handler = SIG_DFL;
    }
    sigaction(sig, &action, nullptr);
    // The signal stays blocked until this handler returns; then it is delivered
    // with the restored action, so the exit status still names it.
    raise(sig);
}

void on_fatal_signal(int sig, siginfo_t* info, void* raw_context)
{
    // The interrupted code may be about to read errno, so it is put back before each return.
    int saved_errno = errno;
    pid_t me = current_tid();
    pid_t expected = 0;
    // When the exchange fails, expected receives the id of the thread that holds the claim, which
    // is what the comparison with me relies on.
    if (!g_fatal_claim.compare_exchange_strong(expected, me)) {
        // Another failure is already being reported. From this same thread it is
        // the abort() of a terminate (or a fault inside the reporting): no second
        // report. From another thread: give that report a moment to complete.
        if (expected != me) {
            // Waits at most 200 times 10 ms, about two seconds, so a report that hangs cannot keep
            // the process alive for good.
            for (int i = 0; i < 200 && !g_fatal_done.load(); ++i) {
                timespec pause { 0, 10 * 1000 * 1000 };
                nanosleep(&pause, nullptr);
            }
        }
        reraise(sig);
        errno = saved_errno;
        return;
    }

    char message[128];
    Writer message_writer { message, sizeof message };
    message_writer.put("Sinal fatal ");
    message_writer.put(signal_name(sig));
    message_writer.put(": ");
    message_writer.put(signal_meaning(sig));
    message_writer.terminate_c_string();

    Writer details { g_details_buffer, sizeof g_details_buffer };
    details.put(message);
    details.put(" at ");
    auto* context = static_cast<ucontext_t*>(raw_context);
    // The instruction pointer at the moment of the signal; 0 is printed when there is no context.
    details.put_hex(context ? static_cast<uintptr_t>(context->uc_mcontext.gregs[REG_RIP]) : 0);
    // For these two signals si_addr is the memory address whose access failed. For SIGFPE and
    // SIGILL it would name the instruction, which the line above has already given.
    if ((sig == SIGSEGV || sig == SIGBUS) && info) {
        details.put(" (endereço ");
        details.put_hex(reinterpret_cast<uintptr_t>(info->si_addr));
        details.put(")");
    }
    details.terminate_c_string();

    char timestamp[util::RFC3339_MAX + 1];
    current_timestamp(timestamp);

    if (g_config && g_config->have_dir) {
        detail::SignalReportFields fields {
            g_config->report_id, message, g_details_buffer, timestamp, g_config->app_version, BACKEND_PHASE.data(),
        };
        size_t length = detail::render_report_into(g_report_buffer, sizeof g_report_buffer, fields, g_config->action_log.get());
        // 0 means that the report did not fit. It is then rendered again without the action log,
        // so that a long log costs its own entries and not the whole report.
        if (length == 0)
            length = detail::render_report_into(g_report_buffer, sizeof g_report_buffer, fields, nullptr);
        make_directories(g_config->dir);
        // The text goes to a temporary file in the same directory and is flushed before the
        // rename, so the final path is not the one being written while the report is incomplete.
        int fd = ::open(g_config->temp_path, O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
        if (fd >= 0) {
            write_all(fd, g_report_buffer, length);
            ::fsync(fd);
            ::close(fd);
            util::RenameFailure ignored {};
            (void)util::rename_synced(g_config->temp_path, g_config->final_path, g_config->dir, &ignored);
        }
    }
    write_text(STDERR_FILENO, "[crash_report] Panic capturado: ");
    write_text(STDERR_FILENO, g_details_buffer);
    write_text(STDERR_FILENO, "\n");
    // Set only after the file and the message are done, because waiting threads go on to end the
    // process as soon as they see it.
    g_fatal_done.store(true);

    reraise(sig);
    errno = saved_errno;
}

// Allocates memory, so it serves the terminate path and is not called from the signal handler.
// backtrace_symbols returns all its lines in a single block, which is why one free is enough; if
// it returns null, each frame still leaves an empty line.
std::string stack_trace_text()
{
    void* frames[64];
    int count = ::backtrace(frames, 64);
    char** symbols = ::backtrace_symbols(frames, count);
    std::string out;
    for (int i = 0; i < count; ++i) {
        out += "\n  ";
        if (symbols)
            out += symbols[i];
    }
    std::free(symbols);
    return out;
}

void on_terminate()
{
    pid_t me = current_tid();
    pid_t expected = 0;
    if (g_fatal_claim.compare_exchange_strong(expected, me)) {
        try {
            // Stays in place when terminate was called without an active exception, or when the
            // exception is of a type not caught below.
            std::string message(UNKNOWN_FAILURE);
            if (auto current = std::current_exception()) {
                try {
                    std::rethrow_exception(current);
                } catch (const std::exception& e) {
                    message = e.what();
                } catch (const std::string& text) {
                    message = text;
                } catch (const char* text) {
                    message = text ? text : std::string(UNKNOWN_FAILURE);
                } catch (...) {
                }
            }
            // An uncaught exception reaches here before any unwinding, so the
            // stack still shows where it was thrown.
            record_failure(message, "(local desconhecido); pilha:" + stack_trace_text());
        } catch (...) {
        }
        // Reached even when the recording threw, since other threads would otherwise wait out
        // their full two seconds.
        g_fatal_done.store(true);
    } else if (expected != me) {
        for (int i = 0; i < 200 && !g_fatal_done.load(); ++i) {
            timespec pause { 0, 10 * 1000 * 1000 };
            nanosleep(&pause, nullptr);
        }
    }
    // A terminate handler must not return, so abort follows in case the earlier handler does or
    // there was none.
    if (g_config && g_config->previous_terminate)
        g_config->previous_terminate();
    std::abort();
}

void copy_c_string(char* out, size_t capacity, const std::string& text)
{
    // Cuts the text to leave one byte for the NUL: a 32-byte buffer keeps at most 31 characters.
    size_t n = std::min(text.size(), capacity - 1);
    std::memcpy(out, text.data(), n);
    out[n] = '\0';
}

// Gives the current thread a separate stack for signal handlers. After a stack overflow the normal
// stack has no room left for the handler, so without this one the fault could not be reported. If
// the allocation or the registration fails, memory stays null and the thread goes on without it.
struct AltStack {
    void* memory { nullptr };
    AltStack()
    {
        size_t size = 64 * 1024 + static_cast<size_t>(MINSIGSTKSZ);
        memory = std::malloc(size);
        if (!memory)
            return;
        stack_t stack {};
        stack.ss_sp = memory;
        stack.ss_size = size;
        if (sigaltstack(&stack, nullptr) != 0) {
            std::free(memory);
            memory = nullptr;
        }
    }
    ~AltStack()
    {
        if (!memory)
            return;
        // The stack must be unregistered before its memory is freed, or a later signal on this
        // thread would run on freed memory.
        stack_t disable {};
        disable.ss_flags = SS_DISABLE;
        sigaltstack(&disable, nullptr);
        std::free(memory);
    }
};

}

namespace detail {

// Returns the number of bytes written, with no NUL after them, or 0 when the report does not fit.
// It uses only the given buffer, and a null action_log gives an empty array.
size_t render_report_into(char* out, size_t capacity, const SignalReportFields& fields, LockedActionLog* action_log) noexcept
{
    Writer w { out, capacity };
    w.put("{\n");
    put_member(w, "report_id", fields.report_id);
    put_member(w, "error_message", fields.error_message);
    put_member(w, "error_details", fields.error_details);
    w.put("  \"action_log\": ");
    bool wrote_entries = false;
    if (action_log) {
        size_t mark = w.length;
        // Only tries for the lock: the failing thread may be the one holding it, and waiting would
        // then hang the handler.
        auto rendered = action_log->try_with([&](ActionLog& log) {
            if (log.entries().empty())
                return;
            w.put("[\n");
            bool first = true;
            for (const auto& entry : log.entries()) {
                if (!first)
                    w.put(",\n");
                first = false;
                w.put("    {\n      \"action\": ");
                w.put_json_string(entry.action);
                w.put(",\n      \"details\": ");
                w.put_json_string(entry.details);
                w.put(",\n      \"timestamp\": ");
                w.put_json_string(entry.timestamp);
                w.put("\n    }");
            }
            w.put("\n  ]");
        });
        // Entries count only if the lock was obtained and something was added. Otherwise the
        // length goes back to the mark and "[]" is written instead. The overflow flag is not
        // reset, so a log that does not fit still makes the result 0.
        wrote_entries = rendered && w.length != mark;
        if (!wrote_entries)
            w.length = mark;
    }
    if (!wrote_entries)
        w.put("[]");
    w.put(",\n");
    put_member(w, "os_info", OS_INFO.data());
    put_member(w, "timestamp", fields.timestamp);
    put_member(w, "app_version", fields.app_version);
    put_member(w, "phase", fields.phase, true);
    w.put("}");
    return w.overflow ? 0 : w.length;
}

}

std::string location_text(const std::source_location& location)
{
    return std::string(location.file_name()) + ":" + std::to_string(location.line()) + ":" + std::to_string(location.column());
}

void install_crash_capture(std::optional<std::filesystem::path> data_dir, std::shared_ptr<LockedActionLog> action_log)
{
    // The first call wins: a later one changes neither the directory nor the log.
    if (g_config)
        return;
    auto* config = new CaptureConfig(); // lives until the process ends
    config->action_log = std::move(action_log);
    if (data_dir && !data_dir->empty()) {
        std::string dir = data_dir->string();
        std::string final_path = (*data_dir / CRASH_REPORT_FILE).string();
        std::string temp_path = (*data_dir / ("." + std::string(CRASH_REPORT_FILE) + ".signal.tmp")).string();
        // The temporary path is the longest of the three, the final name plus a dot in front and a
        // suffix, so this one test covers all the buffers.
        if (temp_path.size() < PATH_CAPACITY) {
            config->have_dir = true;
            config->data_dir = *data_dir;
            copy_c_string(config->dir, sizeof config->dir, dir);
            copy_c_string(config->final_path, sizeof config->final_path, final_path);
            copy_c_string(config->temp_path, sizeof config->temp_path, temp_path);
        }
    }
    copy_c_string(config->report_id, sizeof config->report_id, util::new_uuid_v4());
    copy_c_string(config->app_version, sizeof config->app_version, std::string(config::app_version()));
    // backtrace() loads its unwinder on first use; do it now, not during a failure.
    void* warm[1];
    ::backtrace(warm, 1);
    // Published before the handlers are installed, since they find the paths and the earlier
    // actions through it.
    g_config = config;

    prepare_thread_for_crash_capture();
    for (int sig : FATAL_SIGNALS) {
        struct sigaction action {};
        action.sa_sigaction = &on_fatal_signal;
        sigemptyset(&action.sa_mask);
        // SA_SIGINFO makes the kernel pass the fault address and the context. SA_ONSTACK selects
        // the stack registered by AltStack, which would go unused without it.
        action.sa_flags = SA_SIGINFO | SA_ONSTACK;
        sigaction(sig, &action, &config->previous[sig]);
    }
    config->previous_terminate = std::set_terminate(&on_terminate);
}

void prepare_thread_for_crash_capture()
{
    // Built on the first call in each thread and destroyed when that thread ends, so repeated
    // calls do nothing more.
    thread_local AltStack stack;
    (void)stack;
}

// Writes a report without ending the process and without looking at the claim, so it can run more
// than once. It uses the heap and stdio and therefore must not be called from a signal handler.
void record_failure(std::string_view message, std::string_view location) noexcept
{
    try {
        std::string details = std::string(message) + " at " + std::string(location);
        if (g_config && g_config->have_dir) {
            CrashData report;
            report.report_id = util::new_uuid_v4();
            report.error_message = std::string(message);
            report.error_details = details;
            if (g_config->action_log) {
                // Wraps the shared handle only to reuse snapshot_nowait, which gives an empty list
                // instead of waiting.
                ActionLogState state(g_config->action_log);
                report.action_log = state.snapshot_nowait();
            }
            report.timestamp = util::rfc3339_utc_now();
            report.app_version = std::string(config::app_version());
            report.phase = std::string(BACKEND_PHASE);
            std::string text = render_report(report);
            // A failure here is printed but does not stop the attempt to write, which reports its
            // own error.
            if (auto created = util::create_folders_synced(g_config->data_dir); !created)
                std::fprintf(stderr, "[crash_report] Falha ao criar %s: %s\n", g_config->data_dir.c_str(), created.error().message().c_str());
            if (auto written = write_report_file(g_config->data_dir, text); !written)
                std::fprintf(stderr, "[crash_report] Falha ao gravar %s: %s\n", (g_config->data_dir / CRASH_REPORT_FILE).c_str(), written.error().c_str());
        }
        std::fprintf(stderr, "[crash_report] Panic capturado: %s\n", details.c_str());
        std::fflush(stderr);
    } catch (...) {
        // Formatting a message could fail again for lack of memory, so a fixed text goes out
        // through write alone.
        write_text(STDERR_FILENO, "[crash_report] Panic capturado: (sem memória para o relatório)\n");
    }
}

void exit_after_failure(int status) noexcept
{
    pid_t expected = 0;
    // With the claim taken, a fault during the flushes below writes no report of its own, and
    // another failing thread finds the done flag set and does not wait. _exit runs no exit
    // handlers and flushes no streams, hence the explicit flushes.
    g_fatal_claim.compare_exchange_strong(expected, current_tid());
    g_fatal_done.store(true);
    std::fflush(stdout);
    std::fflush(stderr);
    ::_exit(status);
}

}
