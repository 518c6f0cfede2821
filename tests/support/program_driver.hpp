#pragma once

#include "support/temp_home.hpp"
#include "util/result.hpp"

#include <nlohmann/json.hpp>

#include <sys/types.h>

#include <chrono>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace test {

// Drives the test build of the real program under the current DISPLAY: a fresh
// HOME and a private session bus per driver, the control socket of the test
// build, exit status, screenshots. Every wait has a generous deadline and fails
// with a clear text; nothing here measures speed.
// Defines invoke(cmd, args) in a page script: the raw bridge message, answering
// {ok: true, value} or {ok: false, error} instead of throwing.
inline const std::string INVOKE = R"JS(
const invoke = async (cmd, args) => {
  try {
    const text = await window.webkit.messageHandlers.orvalen.postMessage(JSON.stringify({ cmd, args }));
    return { ok: true, value: JSON.parse(text) };
  } catch (e) {
    return { ok: false, error: typeof e === 'string' ? e : String(e && e.message) };
  }
};
)JS";

class ProgramDriver {
public:
    using json = nlohmann::ordered_json;
    using Clock = std::chrono::steady_clock;

    // Runs with the fresh HOME before the program starts (e.g. to fill its database).
    using Prepare = std::function<VoidResult(const std::filesystem::path& home)>;
    // Variables set for the program on top of the driver's own (e.g. APPIMAGE,
    // or ORVALEN_TEST_SETTINGS pointing the test build at local fakes).
    using Environment = std::vector<std::pair<std::string, std::string>>;

    // Starts `program` and waits until its control socket answers.
    static Result<std::unique_ptr<ProgramDriver>> launch(const std::filesystem::path& program, const Prepare& prepare = {}, Environment environment = {});
    // Starts `program` without waiting for the control socket: for a run that is
    // expected to end before the socket opens.
    static Result<std::unique_ptr<ProgramDriver>> start_without_hook(const std::filesystem::path& program, const Prepare& prepare = {}, Environment environment = {});
    ~ProgramDriver();

    // Runs an async JS function body in the page of `window`; its returned value.
    Result<json> eval(const std::string& window, const std::string& script);
    // The windows as the program sees them (label, title, visible, fullscreen, …).
    Result<json> windows();
    // Evaluates `script` (returning a boolean) until it is true.
    VoidResult wait_until(const std::string& window, const std::string& script, std::chrono::seconds deadline = std::chrono::seconds(30));
    // Waits for the page of `window` to have loaded from the app scheme.
    VoidResult wait_for_page(const std::string& window = "main");

    // Starts the program again in the same HOME, environment and bus after the
    // previous run ended, and waits for its control socket.
    VoidResult relaunch();
    // Connects anew to the control socket of a program that replaced itself
    // (same process, new socket).
    VoidResult reconnect();

    // The X window id of the program's main window (by its process and title).
    Result<std::string> main_window_id() const;
    // Waits until the element that `element` (a page expression) gives in the
    // main window is on top at its middle (no splash or dialog over it).
    VoidResult wait_clickable(const std::string& element);
    // Clicks it there through the X server, once it is clickable.
    VoidResult click_element(const std::string& element);
    // Presses the mouse button on it, holds it for `hold` and releases it there.
    VoidResult press_element(const std::string& element, std::chrono::milliseconds hold);
    // The same for the first element matching a CSS selector.
    VoidResult click(const std::string& selector);

    // Starts another copy with the same HOME, DISPLAY and bus and waits for it to end.
    Result<int> launch_again_and_wait(std::chrono::seconds deadline = std::chrono::seconds(30));
    // Waits for the program to end; its exit status (or -signal).
    std::optional<int> wait_exit(std::chrono::seconds deadline = std::chrono::seconds(30));

    // Saves the whole X screen as PNG.
    VoidResult screenshot(const std::filesystem::path& file) const;
    // What the program printed so far (stdout and stderr).
    std::string output() const;

    const std::filesystem::path& home() const { return m_home.path(); }
    std::filesystem::path data_dir() const { return m_home.path() / ".orvalen"; }
    pid_t pid() const { return m_pid; }

private:
    ProgramDriver(std::filesystem::path program, Environment environment);
    VoidResult start_bus();
    Result<pid_t> spawn(const std::filesystem::path& log) const;
    VoidResult connect(std::chrono::seconds deadline);
    Result<json> request(const json& message);

    std::filesystem::path m_program;
    Environment m_environment;
    TempDir m_home;
    std::string m_bus_address;
    pid_t m_bus_pid { -1 };
    pid_t m_pid { -1 };
    std::optional<int> m_status;
    int m_socket { -1 };
    std::string m_buffer;
};

// Runs a shell command line; its exit status and standard output.
struct CommandOutput {
    int status { -1 };
    std::string out;
};
CommandOutput run_command(const std::string& command_line);

// The first visible window that `xdotool search --onlyvisible ARGS` finds, looked
// for again for two seconds; `what` names it in the error.
Result<std::string> find_window(const std::string& xdotool_args, const std::string& what);

}
