/*
 * Starts a program in a HOME and on a session bus of its own, then steers it in two ways: JSON
 * lines over a Unix socket for scripts in its pages, and xdotool for real pointer input. The bus
 * must be up before the program is spawned, and requests need the socket that connect opens.
 * Requests and answers take turns on that socket, with m_buffer keeping bytes that arrive past an
 * answer's newline. Once the program is reaped its status stays in m_status, and its pid is not
 * signalled again; relaunch clears the status for the new process.
 */
#include "support/program_driver.hpp"

#include <fcntl.h>
#include <signal.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <sys/wait.h>
#include <unistd.h>

#include <array>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <sstream>
#include <thread>

namespace test {

namespace {

using namespace std::chrono_literals;

// Folds both kinds of ending into one number: exit(3) gives 3 and death by SIGKILL gives -9, so
// the sign tells them apart.
std::optional<int> decode_status(int raw)
{
    if (WIFEXITED(raw))
        return WEXITSTATUS(raw);
    if (WIFSIGNALED(raw))
        return -WTERMSIG(raw);
    return std::nullopt;
}

// Waits for `pid` until the deadline; nothing when it is still running.
std::optional<int> wait_pid(pid_t pid, std::chrono::steady_clock::time_point deadline)
{
    while (true) {
        int raw = 0;
        // WNOHANG gives 0 while the child runs. The deadline is looked at only after this call, so
        // a deadline of "now" still polls once; connect and relaunch rely on that.
        pid_t done = waitpid(pid, &raw, WNOHANG);
        if (done == pid)
            return decode_status(raw);
        // A child that was already reaped lands here and looks the same as one still running, so
        // callers have to keep the status they got the first time.
        if (done < 0)
            return std::nullopt;
        if (std::chrono::steady_clock::now() >= deadline)
            return std::nullopt;
        std::this_thread::sleep_for(20ms);
    }
}

std::string read_all(const std::filesystem::path& file)
{
    std::ifstream in(file, std::ios::binary);
    std::ostringstream out;
    out << in.rdbuf();
    return out.str();
}

}

Result<std::string> find_window(const std::string& xdotool_args, const std::string& what)
{
    // A window that goes away while xdotool walks the tree (one of a program
    // that is ending) makes the search fail: look again.
    for (int attempt = 0; attempt < 20; ++attempt) {
        auto found = run_command("xdotool search --onlyvisible " + xdotool_args + " 2>/dev/null");
        std::istringstream lines(found.out);
        std::string id;
        std::getline(lines, id);
        // The printed id decides, not the exit status: a search that printed a window and then
        // failed still counts.
        if (!id.empty())
            return id;
        std::this_thread::sleep_for(std::chrono::milliseconds(100));
    }
    return make_error(what);
}

CommandOutput run_command(const std::string& command_line)
{
    CommandOutput result;
    // The pipe carries standard output only; callers that want error texts in `out` add 2>&1
    // themselves. When no pipe can be made, the status keeps its initial -1.
    FILE* pipe = popen(command_line.c_str(), "r");
    if (!pipe)
        return result;
    std::array<char, 4096> buffer {};
    size_t n = 0;
    while ((n = fread(buffer.data(), 1, buffer.size(), pipe)) > 0)
        result.out.append(buffer.data(), n);
    // Comes after reading to the end, since closing the pipe early could end a command that is
    // still writing.
    int raw = pclose(pipe);
    result.status = decode_status(raw).value_or(-1);
    return result;
}

ProgramDriver::ProgramDriver(std::filesystem::path program, Environment environment)
    : m_program(std::move(program))
    , m_environment(std::move(environment))
{
}

Result<std::unique_ptr<ProgramDriver>> ProgramDriver::launch(const std::filesystem::path& program, const Prepare& prepare, Environment environment)
{
    auto driver = TRY(start_without_hook(program, prepare, std::move(environment)));
    // If this fails, the driver is destroyed on the way out and its destructor ends the program
    // and the bus.
    TRY_VOID(driver->connect(60s));
    return driver;
}

Result<std::unique_ptr<ProgramDriver>> ProgramDriver::start_without_hook(const std::filesystem::path& program, const Prepare& prepare, Environment environment)
{
    if (!std::getenv("DISPLAY"))
        return make_error("sem DISPLAY: rode sob tests/e2e/with-display");
    // The constructor is private, out of reach of make_unique. From here on an early return
    // destroys the driver, which stops whatever has been started.
    std::unique_ptr<ProgramDriver> driver(new ProgramDriver(program, std::move(environment)));
    // This folder holds the bus socket, so it must exist before start_bus. It also becomes the
    // program's XDG_RUNTIME_DIR, which is expected to be open to its owner alone.
    std::filesystem::create_directories(driver->home() / "run");
    std::filesystem::permissions(driver->home() / "run", std::filesystem::perms::owner_all);
    TRY_VOID(driver->start_bus());
    if (prepare)
        TRY_VOID(prepare(driver->home()));
    driver->m_pid = TRY(driver->spawn(driver->home() / "program.log"));
    return driver;
}

ProgramDriver::~ProgramDriver()
{
    if (m_socket >= 0)
        ::close(m_socket);
    // The pid must be positive: kill with -1 would signal every process this user may signal. A
    // set m_status means the pid was already reaped and could belong to another process by now.
    if (m_pid > 0 && !m_status) {
        kill(m_pid, SIGTERM);
        if (!wait_pid(m_pid, Clock::now() + 5s)) {
            kill(m_pid, SIGKILL);
            waitpid(m_pid, nullptr, 0);
        }
    }
    if (m_bus_pid > 0) {
        // The bus goes last, so the program still has it while shutting down.
        kill(m_bus_pid, SIGTERM);
        waitpid(m_bus_pid, nullptr, 0);
    }
}

VoidResult ProgramDriver::start_bus()
{
    auto socket = home() / "run" / "bus";
    m_bus_address = "unix:path=" + socket.string();
    pid_t pid = fork();
    if (pid < 0)
        return make_error("fork falhou");
    if (pid == 0) {
        int null = open("/dev/null", O_RDWR);
        dup2(null, 1);
        dup2(null, 2);
        std::string address = "--address=" + m_bus_address;
        execlp("dbus-daemon", "dbus-daemon", "--session", "--nofork", address.c_str(), static_cast<char*>(nullptr));
        // Reached only when execlp fails. _exit skips the exit handlers and buffered output that
        // the child copied from the test process.
        _exit(127);
    }
    m_bus_pid = pid;
    auto deadline = Clock::now() + 10s;
    // The socket file shows that the daemon is listening; a program started earlier could find no
    // bus. The child's own exit is not watched here, so a missing dbus-daemon shows up as the
    // deadline passing.
    while (!std::filesystem::exists(socket)) {
        if (Clock::now() >= deadline)
            return make_error("o barramento de sessão do teste não iniciou");
        std::this_thread::sleep_for(10ms);
    }
    return {};
}

Result<pid_t> ProgramDriver::spawn(const std::filesystem::path& log) const
{
    std::string home_text = home().string();
    std::string runtime = (home() / "run").string();
    pid_t pid = fork();
    if (pid < 0)
        return make_error("fork falhou");
    if (pid == 0) {
        // Appending lets a relaunched program add to the same log, so output() covers the earlier
        // runs too.
        int out = open(log.c_str(), O_WRONLY | O_CREAT | O_APPEND, 0644);
        if (out >= 0) {
            dup2(out, 1);
            dup2(out, 2);
        }
        setenv("HOME", home_text.c_str(), 1);
        setenv("XDG_RUNTIME_DIR", runtime.c_str(), 1);
        setenv("DBUS_SESSION_BUS_ADDRESS", m_bus_address.c_str(), 1);
        // Values inherited from the tester's desktop could lead the program out of the fresh HOME.
        // They are removed before m_environment is applied, so a test can still set any of them,
        // such as APPIMAGE.
        for (const char* name : { "XDG_DATA_HOME", "XDG_CONFIG_HOME", "XDG_CACHE_HOME", "APPIMAGE", "ORVALEN_TEST_SETTINGS" })
            unsetenv(name);
        for (const auto& [name, value] : m_environment)
            setenv(name.c_str(), value.c_str(), 1);
        execl(m_program.c_str(), m_program.c_str(), static_cast<char*>(nullptr));
        _exit(127);
    }
    return pid;
}

VoidResult ProgramDriver::connect(std::chrono::seconds deadline_after)
{
    auto path = data_dir() / "test-hook.sock";
    auto deadline = Clock::now() + deadline_after;
    while (true) {
        // Looked at before each attempt, so a program that dies at start is reported at once with
        // its log instead of after the whole deadline. Storing the status keeps the destructor
        // from signalling a reaped pid.
        if (auto status = wait_pid(m_pid, Clock::now()); status) {
            m_status = status;
            return make_error("o programa terminou antes de abrir o socket de teste (status " + std::to_string(*status) + "):\n" + output());
        }
        // A socket whose connect failed is not reused, so each attempt makes its own. SOCK_CLOEXEC
        // keeps it out of programs started later, such as a second copy.
        int fd = socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
        sockaddr_un address {};
        address.sun_family = AF_UNIX;
        // The struct starts zeroed and one byte is held back, so sun_path stays terminated.
        std::strncpy(address.sun_path, path.c_str(), sizeof address.sun_path - 1);
        if (::connect(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) == 0) {
            m_socket = fd;
            return {};
        }
        ::close(fd);
        if (Clock::now() >= deadline)
            return make_error("o socket de teste não apareceu:\n" + output());
        std::this_thread::sleep_for(50ms);
    }
}

Result<ProgramDriver::json> ProgramDriver::request(const json& message)
{
    if (m_socket < 0)
        return make_error("sem conexão com o programa");
    std::string line = message.dump() + "\n";
    // send may take only part of the line, hence the loop. MSG_NOSIGNAL turns a closed peer into
    // an error here instead of a SIGPIPE that would end the test process.
    for (size_t sent = 0; sent < line.size();) {
        ssize_t n = ::send(m_socket, line.data() + sent, line.size() - sent, MSG_NOSIGNAL);
        if (n <= 0)
            return make_error("o programa fechou o socket de teste");
        sent += static_cast<size_t>(n);
    }
    while (true) {
        // The buffer is searched before reading more, as the last read may have brought a whole
        // line. Holding {"ok":true,"value":3}, a newline and {"o, it gives 3 and keeps {"o for the
        // next answer.
        auto newline = m_buffer.find('\n');
        if (newline != std::string::npos) {
            std::string answer = m_buffer.substr(0, newline);
            m_buffer.erase(0, newline + 1);
            json parsed = json::parse(answer, nullptr, false);
            if (parsed.is_discarded())
                return make_error("resposta inválida do socket de teste: " + answer);
            // An answer without "ok" counts as a failure, while a successful one without "value"
            // gives null.
            if (!parsed.value("ok", false))
                return make_error(parsed.value("error", std::string("erro sem texto")));
            return parsed["value"];
        }
        char buffer[65536];
        ssize_t n = ::recv(m_socket, buffer, sizeof buffer, 0);
        if (n <= 0)
            return make_error("o programa fechou o socket de teste");
        m_buffer.append(buffer, static_cast<size_t>(n));
    }
}

Result<ProgramDriver::json> ProgramDriver::eval(const std::string& window, const std::string& script)
{
    return request({ { "window", window }, { "script", script } });
}

Result<ProgramDriver::json> ProgramDriver::windows()
{
    return request({ { "op", "windows" } });
}

VoidResult ProgramDriver::wait_until(const std::string& window, const std::string& script, std::chrono::seconds deadline_after)
{
    auto deadline = Clock::now() + deadline_after;
    std::string last;
    while (Clock::now() < deadline) {
        auto value = eval(window, script);
        // Only the boolean true ends the wait; 1 or a non-empty string does not. A failed eval
        // counts as "not yet", since the page may still be loading, and its text is kept for the
        // final error.
        if (value && *value == true)
            return {};
        last = value ? value->dump() : value.error();
        std::this_thread::sleep_for(50ms);
    }
    return make_error("condição não atingida: " + script + " (último: " + last + ")");
}

VoidResult ProgramDriver::wait_for_page(const std::string& window)
{
    // Both halves are needed: a window still on its blank first page can already report
    // "complete".
    return wait_until(window, "return location.href.startsWith('orvalen://app/') && document.readyState === 'complete';");
}

VoidResult ProgramDriver::relaunch()
{
    // A wait of zero seconds polls once, which also reaps a program that has just ended.
    if (!wait_exit(0s))
        return make_error("o programa ainda está rodando");
    m_status.reset();
    m_pid = TRY(spawn(home() / "program.log"));
    return reconnect();
}

VoidResult ProgramDriver::reconnect()
{
    if (m_socket >= 0)
        ::close(m_socket);
    // Reset before connecting, so a failed attempt does not leave the destructor a descriptor that
    // is already closed. The buffer is emptied because half an answer from the old connection
    // would spoil the first new one.
    m_socket = -1;
    m_buffer.clear();
    return connect(60s);
}

Result<std::string> ProgramDriver::main_window_id() const
{
    // This program's window, even when another copy shares the display.
    return find_window("--pid " + std::to_string(m_pid) + " --name '^Orvalen$'", "janela principal não encontrada pelo nome");
}

namespace {

// The middle of the element in the page, scrolled into view; null while it is
// missing or something else is on top there.
std::string clickable_point_script(const std::string& element)
{
    // An element at x 100 with width 50 gives x 125. Using contains lets a child, such as an icon
    // inside a button, count as the element itself.
    return "const e = " + element + ";\n"
           "if (!e) return null; e.scrollIntoView({ block: 'center' });\n"
           "const r = e.getBoundingClientRect(); const x = r.x + r.width / 2; const y = r.y + r.height / 2;\n"
           "return e.contains(document.elementFromPoint(x, y)) ? { x, y } : null;";
}

}

VoidResult ProgramDriver::wait_clickable(const std::string& element)
{
    // wait_until accepts only true, so the point is compared with null here instead of being
    // returned.
    return wait_until("main", "return (await (async () => {\n" + clickable_point_script(element) + "\n})()) !== null;");
}

// Moves the pointer to the middle of the element, then runs the xdotool `action`.
static VoidResult pointer_at(ProgramDriver& driver, const std::string& id, const std::string& element, const std::string& action)
{
    TRY_VOID(driver.wait_clickable(element));
    // Worked out again because the page may have changed since the wait ended; a null here means
    // the element got covered or went away.
    auto point = TRY(driver.eval("main", clickable_point_script(element)));
    if (!point.is_object())
        return make_error("elemento não clicável: " + element);
    // Page coordinates are passed on as window coordinates, which fits only while the page starts
    // at the window's top left corner and one CSS pixel is one screen pixel. Fractions are cut:
    // 125.5 becomes 125.
    int x = static_cast<int>(point["x"].get<double>());
    int y = static_cast<int>(point["y"].get<double>());
    // A synced move to where the pointer already is waits 15 s for a motion
    // that never comes (the second click on one button): a pixel beside it first.
    auto done = run_command("xdotool windowactivate --sync " + id + " mousemove --window " + id + " " + std::to_string(x) + " "
        + std::to_string(y + 1) + " mousemove --window " + id + " --sync " + std::to_string(x) + " " + std::to_string(y) + " " + action
        + " 2>&1");
    if (done.status != 0)
        return make_error("xdotool falhou: " + done.out);
    return {};
}

VoidResult ProgramDriver::click_element(const std::string& element)
{
    auto id = TRY(main_window_id());
    return pointer_at(*this, id, element, "click 1");
}

VoidResult ProgramDriver::press_element(const std::string& element, std::chrono::milliseconds hold)
{
    auto id = TRY(main_window_id());
    // The X server holds the button state, so the button stays down after this xdotool process
    // ends and until the separate mouseup.
    TRY_VOID(pointer_at(*this, id, element, "mousedown 1"));
    std::this_thread::sleep_for(hold);
    auto released = run_command("xdotool mouseup 1 2>&1");
    if (released.status != 0)
        return make_error("xdotool falhou: " + released.out);
    return {};
}

VoidResult ProgramDriver::click(const std::string& selector)
{
    // Dumping the selector as JSON gives a quoted and escaped script string, so quotes inside it,
    // as in a[href="x"], do not end it early.
    return click_element("document.querySelector(" + json(selector).dump() + ")");
}

Result<int> ProgramDriver::launch_again_and_wait(std::chrono::seconds deadline)
{
    // The copy gets its own log and its pid stays local, so output(), m_pid and m_status keep
    // describing the first program.
    pid_t pid = TRY(spawn(home() / "second.log"));
    auto status = wait_pid(pid, Clock::now() + deadline);
    if (!status) {
        kill(pid, SIGKILL);
        waitpid(pid, nullptr, 0);
        return make_error("a segunda cópia não terminou: " + read_all(home() / "second.log"));
    }
    return *status;
}

std::optional<int> ProgramDriver::wait_exit(std::chrono::seconds deadline)
{
    // A process can be reaped only once, so later calls answer from the stored status. After a
    // time-out nothing is stored and the wait can be repeated.
    if (m_status)
        return m_status;
    m_status = wait_pid(m_pid, Clock::now() + deadline);
    return m_status;
}

VoidResult ProgramDriver::screenshot(const std::filesystem::path& file) const
{
    std::filesystem::create_directories(file.parent_path());
    // ImageMagick's import takes the image format from the file's extension.
    auto result = run_command("import -window root '" + file.string() + "' 2>&1");
    if (result.status != 0)
        return make_error("import falhou: " + result.out);
    return {};
}

std::string ProgramDriver::output() const
{
    return read_all(home() / "program.log");
}

}
