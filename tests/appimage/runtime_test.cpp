// The AppImage runtime: the folder packed behind it is reachable from its
// AppRun, through FUSE or copied out, with APPIMAGE and APPDIR set; the
// arguments, the exit status and the process id pass through; nothing is left
// mounted or on disk once the program has ended, wherever its end lands in
// the keeper's steps, nor when the start is cut short; a start removes what a
// dead keeper left and nothing of a running program, whose files stay while it
// runs.
#include "support/program_driver.hpp"
#include "support/temp_home.hpp"

#include <gtest/gtest.h>

#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/mount.h>
#include <sys/ptrace.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <sys/user.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <functional>
#include <map>
#include <sstream>
#include <thread>
#include <vector>

extern char** environ;

namespace {

namespace fs = std::filesystem;
using test::read_text;
using test::run_command;
using test::write_text;

using namespace std::chrono_literals;

// A program's folder whose AppRun tells what it sees, then ends with status 7.
// With ORVALEN_TESTE_SINAL set it says "pronto" after its first lines and waits for that file
// to exist: a program still running.
constexpr const char* APP_RUN = R"SH(#!/bin/sh
echo "pid=$$"
echo "appimage=$APPIMAGE"
echo "appdir=$APPDIR"
echo "args=$*"
if [ -n "$ORVALEN_TESTE_SINAL" ]; then
  echo pronto
  while [ ! -e "$ORVALEN_TESTE_SINAL" ]; do sleep 0.02; done
fi
if grep -q " $APPDIR fuse" /proc/mounts; then echo "modo=fuse"; else echo "modo=cópia"; fi
echo "texto=$(cat "$APPDIR/dados/texto")"
echo "atalho=$(readlink "$APPDIR/atalho")"
[ -x "$APPDIR/dados/ferramenta" ] && echo "ferramenta=executável"
exit 7
)SH";

std::string quoted(const fs::path& path)
{
    return "'" + path.string() + "'";
}

std::map<std::string, std::string> lines_of(const std::string& output)
{
    std::map<std::string, std::string> out;
    std::istringstream in(output);
    for (std::string line; std::getline(in, line);) {
        auto eq = line.find('=');
        if (eq != std::string::npos)
            out[line.substr(0, eq)] = line.substr(eq + 1);
    }
    return out;
}

bool mounted(const std::string& dir)
{
    return read_text("/proc/mounts").find(" " + dir + " ") != std::string::npos;
}

// Whether anything, a dead mount included, is at path.
bool present(const fs::path& path)
{
    struct stat info {};
    return ::lstat(path.c_str(), &info) == 0 || errno != ENOENT;
}

bool fuse_usable()
{
    int fd = ::open("/dev/fuse", O_RDWR | O_CLOEXEC);
    if (fd < 0)
        return false;
    ::close(fd);
    return true;
}

bool eventually(const std::function<bool()>& condition, std::chrono::milliseconds limit = 10s)
{
    auto deadline = std::chrono::steady_clock::now() + limit;
    while (!condition()) {
        if (std::chrono::steady_clock::now() >= deadline)
            return condition();
        std::this_thread::sleep_for(2ms);
    }
    return true;
}

// The parent process id of pid, from /proc (0 when it is gone).
pid_t parent_of(pid_t pid)
{
    std::string stat = read_text("/proc/" + std::to_string(pid) + "/stat");
    auto close = stat.rfind(')');
    if (close == std::string::npos)
        return 0;
    std::istringstream fields(stat.substr(close + 2));
    char state = 0;
    pid_t parent = 0;
    fields >> state >> parent;
    return parent;
}

// The keeper of a started AppImage: the runtime's own child of the program's
// process.
pid_t keeper_of(pid_t program, const fs::path& image)
{
    for (const auto& entry : fs::directory_iterator("/proc")) {
        const std::string name = entry.path().filename().string();
        if (name.find_first_not_of("0123456789") != std::string::npos)
            continue;
        pid_t pid = std::stoi(name);
        std::error_code ec;
        if (parent_of(pid) == program && fs::read_symlink(entry.path() / "exe", ec) == image)
            return pid;
    }
    return 0;
}

bool alive(pid_t pid)
{
    return ::kill(pid, 0) == 0 && read_text("/proc/" + std::to_string(pid) + "/stat").find(") Z") == std::string::npos;
}

// The runtime's folders, locks and mounts in a temporary folder.
std::vector<std::string> leftovers(const fs::path& temp)
{
    std::vector<std::string> out;
    for (const auto& entry : fs::directory_iterator(temp))
        if (entry.path().filename().string().starts_with(".orvalen-"))
            out.push_back(entry.path().filename().string());
    std::istringstream mounts(read_text("/proc/mounts"));
    for (std::string line; std::getline(mounts, line);)
        if (line.find(" " + temp.string() + "/") != std::string::npos)
            out.push_back("montagem: " + line);
    return out;
}

std::string joined(const std::vector<std::string>& items)
{
    std::string out;
    for (const auto& item : items)
        out += item + "\n";
    return out;
}

enum class Mode { Fuse, Copy };

const char* mode_name(Mode mode)
{
    return mode == Mode::Fuse ? "fuse" : "cópia";
}

// The environment of a start in `work`, as execve takes it: its temporary
// folder, the file that lets the AppRun go on, and the copy when asked.
class StartEnvironment {
public:
    StartEnvironment(const fs::path& work, const fs::path& signal, Mode mode)
    {
        for (char** e = environ; *e; ++e) {
            std::string_view entry(*e);
            if (!entry.starts_with("TMPDIR=") && !entry.starts_with("ORVALEN_APPIMAGE_EXTRACT="))
                m_entries.emplace_back(entry);
        }
        m_entries.push_back("TMPDIR=" + (work / "tmp").string());
        m_entries.push_back("ORVALEN_TESTE_SINAL=" + signal.string());
        if (mode == Mode::Copy)
            m_entries.push_back("ORVALEN_APPIMAGE_EXTRACT=1");
        for (auto& e : m_entries)
            m_pointers.push_back(e.data());
        m_pointers.push_back(nullptr);
    }
    StartEnvironment(const StartEnvironment&) = delete;
    StartEnvironment& operator=(const StartEnvironment&) = delete;

    char** get() { return m_pointers.data(); }

private:
    std::vector<std::string> m_entries;
    std::vector<char*> m_pointers;
};

// One start of an AppImage in the background, in a process group of its own
// as a terminal would make it, its output in a file, with the signals of
// `blocked` blocked as its starter may leave them. Ended and collected when it
// goes.
class Started {
public:
    Started(const fs::path& image, const fs::path& work, const std::string& name, Mode mode, const sigset_t* blocked = nullptr)
        : m_log(work / (name + ".log"))
        , m_signal(work / (name + ".sinal"))
    {
        StartEnvironment env(work, m_signal, mode);
        std::string path = image.string();
        char* argv[] = { path.data(), nullptr };

        posix_spawn_file_actions_t actions;
        posix_spawn_file_actions_init(&actions);
        posix_spawn_file_actions_addopen(&actions, STDOUT_FILENO, m_log.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
        posix_spawn_file_actions_adddup2(&actions, STDOUT_FILENO, STDERR_FILENO);
        posix_spawnattr_t attributes;
        posix_spawnattr_init(&attributes);
        posix_spawnattr_setflags(&attributes, POSIX_SPAWN_SETPGROUP | (blocked ? POSIX_SPAWN_SETSIGMASK : 0));
        posix_spawnattr_setpgroup(&attributes, 0);
        if (blocked)
            posix_spawnattr_setsigmask(&attributes, blocked);
        if (posix_spawn(&m_pid, path.c_str(), &actions, &attributes, argv, env.get()) != 0)
            m_pid = 0;
        posix_spawnattr_destroy(&attributes);
        posix_spawn_file_actions_destroy(&actions);
    }
    Started(const Started&) = delete;
    Started& operator=(const Started&) = delete;
    ~Started()
    {
        if (m_pid > 0 && !m_status) {
            ::kill(-m_pid, SIGKILL);
            (void)finish();
        }
    }

    pid_t pid() const { return m_pid; }
    std::string output() const { return read_text(m_log); }
    bool ready() const { return output().find("pronto\n") != std::string::npos; }
    // Lets the waiting AppRun go on.
    void release() const { write_text(m_signal, ""); }

    // The exit status (a signal as its negative number), once it has ended.
    std::optional<int> finish(std::chrono::milliseconds limit = 10s)
    {
        if (m_status)
            return m_status;
        auto deadline = std::chrono::steady_clock::now() + limit;
        for (;;) {
            int raw = 0;
            pid_t done = ::waitpid(m_pid, &raw, WNOHANG);
            if (done == m_pid) {
                m_status = WIFEXITED(raw) ? WEXITSTATUS(raw) : -WTERMSIG(raw);
                return m_status;
            }
            if (done < 0 || std::chrono::steady_clock::now() >= deadline)
                return std::nullopt;
            std::this_thread::sleep_for(5ms);
        }
    }

private:
    fs::path m_log;
    fs::path m_signal;
    pid_t m_pid { 0 };
    std::optional<int> m_status;
};

#if defined(__x86_64__)
// Tracing the keeper (the taking back of a call sets x86-64 registers).

// Waits up to `limit` for `pid`, which the test traces, to stop or end; false
// when it did neither: it is blocked in a system call.
bool stopped(pid_t pid, int& status, std::chrono::milliseconds limit)
{
    const auto start = std::chrono::steady_clock::now();
    for (;;) {
        pid_t got = ::waitpid(pid, &status, WNOHANG | __WALL);
        if (got == pid)
            return true;
        auto waited = std::chrono::steady_clock::now() - start;
        if (got < 0 || waited >= limit)
            return false;
        if (waited < 2ms)
            std::this_thread::yield();
        else
            std::this_thread::sleep_for(100us);
    }
}

std::string call_name(long call)
{
    static const std::map<long, std::string> names = {
        { SYS_read, "read" }, { SYS_pread64, "pread64" }, { SYS_write, "write" }, { SYS_writev, "writev" }, { SYS_close, "close" },
        { SYS_openat, "openat" }, { SYS_dup2, "dup2" }, { SYS_fcntl, "fcntl" }, { SYS_getppid, "getppid" },
        { SYS_poll, "poll" }, { SYS_ppoll, "ppoll" }, { SYS_mmap, "mmap" }, { SYS_rt_sigaction, "rt_sigaction" },
        { SYS_rt_sigprocmask, "rt_sigprocmask" }, { SYS_rt_sigsuspend, "rt_sigsuspend" },
    };
    auto found = names.find(call);
    return found != names.end() ? found->second : "a system call numbered " + std::to_string(call);
}

// Where a traced start's program was ended within its keeper's steps. A
// request of the program that the keeper has read but not answered holds the
// program's end back until the answer: then the end lands later, wherever it
// comes.
struct Landing {
    enum class Where { BeforeACall, InAWait, AfterAnAnswer, NotTraceable };
    Where where = Where::BeforeACall;
    long call = -1;
    pid_t keeper = 0;
    std::string error; // of the tracing itself
};

// The keeper's answer to the launcher: one byte, 'm' or 'x', into a pipe.
bool is_answer(pid_t keeper, const __ptrace_syscall_info& info)
{
    if (info.entry.nr != SYS_write || info.entry.args[2] != 1)
        return false;
    std::error_code ec;
    auto target = fs::read_symlink("/proc/" + std::to_string(keeper) + "/fd/" + std::to_string(info.entry.args[0]), ec);
    if (ec || !target.string().starts_with("pipe:"))
        return false;
    errno = 0;
    long word = ::ptrace(PTRACE_PEEKDATA, keeper, info.entry.args[1], nullptr);
    char byte = static_cast<char>(word & 0xff);
    return errno == 0 && (byte == 'm' || byte == 'x');
}

constexpr int NOT_TRACEABLE = 126;

// Starts `image` with its keeper traced, and ends the program (SIGKILL to the
// launcher, or the AppRun it became, which then waits for a file that never
// comes) at a chosen point of the keeper's steps: after its answer to the
// launcher and `calls` - 1 more system calls, right before the instruction of
// the next one. The keeper then goes on untraced, with the signal of the
// program's end pending, which it takes before that instruction. When the
// keeper blocks in a call before that point (a wait with nothing to serve), the
// program ends there instead. The program's own system calls are not traced.
Landing end_the_program_at(const fs::path& image, const fs::path& work, Mode mode, int calls)
{
    Landing landing;
    StartEnvironment env(work, work / "traçado.sinal", mode);
    std::string path = image.string();
    char* argv[] = { path.data(), nullptr };
    const fs::path log_path = work / "traçado.log";
    int log = ::open(log_path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
    pid_t launcher = ::fork();
    if (launcher == 0) {
        ::dup2(log, STDOUT_FILENO);
        ::dup2(log, STDERR_FILENO);
        ::setpgid(0, 0);
        if (::ptrace(PTRACE_TRACEME, 0, nullptr, nullptr) != 0)
            ::_exit(NOT_TRACEABLE);
        ::execve(path.c_str(), argv, env.get());
        ::_exit(127);
    }
    ::close(log);
    pid_t keeper = 0;
    int status = 0;
    // Whether the launcher is gone within `limit`, collected.
    auto launcher_gone = [&](std::chrono::milliseconds limit) {
        int launcher_status = 0;
        auto deadline = std::chrono::steady_clock::now() + limit;
        while (::waitpid(launcher, &launcher_status, WNOHANG) == 0 && std::chrono::steady_clock::now() < deadline)
            std::this_thread::sleep_for(1ms);
        return ::kill(launcher, 0) != 0;
    };
    auto fail = [&](const std::string& text) {
        if (keeper > 0) {
            ::kill(keeper, SIGKILL);
            stopped(keeper, status, 10s);
        }
        ::kill(launcher, SIGKILL);
        launcher_gone(10s);
        landing.error = text + "\n" + read_text(log_path);
        return landing;
    };
    // Ends the program, while the keeper stands still; false when the end
    // waits for the keeper's answer to a request of the program.
    auto end_program = [&] {
        ::kill(launcher, SIGKILL);
        return launcher_gone(100ms);
    };
    // Lets the keeper go on untraced, `signal` delivered, and the program's
    // end follow if it waited for the keeper.
    auto let_go = [&](bool program_gone, int signal) {
        ::ptrace(PTRACE_DETACH, keeper, nullptr, signal);
        if (!program_gone) {
            landing.where = Landing::Where::AfterAnAnswer;
            launcher_gone(10s);
        }
        return landing;
    };

    if (::waitpid(launcher, &status, 0) != launcher)
        return fail("no launcher");
    if (WIFEXITED(status) && WEXITSTATUS(status) == NOT_TRACEABLE) {
        landing.where = Landing::Where::NotTraceable;
        return landing;
    }
    // The launcher's one fork is its keeper; the launcher goes on untraced.
    ::ptrace(PTRACE_SETOPTIONS, launcher, nullptr, PTRACE_O_TRACEFORK | PTRACE_O_EXITKILL);
    ::ptrace(PTRACE_CONT, launcher, nullptr, nullptr);
    while (keeper == 0) {
        if (!stopped(launcher, status, 10s) || !WIFSTOPPED(status))
            return fail("the launcher made no keeper");
        if (status >> 8 == (SIGTRAP | (PTRACE_EVENT_FORK << 8))) {
            unsigned long child = 0;
            ::ptrace(PTRACE_GETEVENTMSG, launcher, nullptr, &child);
            keeper = static_cast<pid_t>(child);
            ::ptrace(PTRACE_DETACH, launcher, nullptr, nullptr);
        } else {
            ::ptrace(PTRACE_CONT, launcher, nullptr, WSTOPSIG(status) == SIGTRAP ? 0 : WSTOPSIG(status));
        }
    }
    landing.keeper = keeper;
    // It starts stopped; its own children (fusermount3) go untraced.
    if (!stopped(keeper, status, 10s) || !WIFSTOPPED(status))
        return fail("the keeper did not start");
    ::ptrace(PTRACE_SETOPTIONS, keeper, nullptr, PTRACE_O_TRACESYSGOOD | PTRACE_O_EXITKILL);

    bool answering = false;
    bool answered = false;
    int made = 0;
    int deliver = 0;
    for (;;) {
        ::ptrace(PTRACE_SYSCALL, keeper, nullptr, deliver);
        deliver = 0;
        if (!stopped(keeper, status, answered ? 500ms : 10s)) {
            if (!answered)
                return fail("the keeper never answered");
            // Blocked in its wait: the program's end has to stir it.
            landing.where = Landing::Where::InAWait;
            bool gone = end_program();
            if (!stopped(keeper, status, 10s)) {
                ::kill(keeper, SIGKILL);
                launcher_gone(10s);
                return landing;
            }
            bool signal_stop = WIFSTOPPED(status) && WSTOPSIG(status) != (SIGTRAP | 0x80);
            return let_go(gone, signal_stop ? WSTOPSIG(status) : 0);
        }
        if (!WIFSTOPPED(status))
            return fail("the keeper ended by itself");
        if (WSTOPSIG(status) != (SIGTRAP | 0x80)) {
            deliver = WSTOPSIG(status);
            continue;
        }
        __ptrace_syscall_info info {};
        ::ptrace(PTRACE_GET_SYSCALL_INFO, keeper, sizeof info, &info);
        if (info.op == PTRACE_SYSCALL_INFO_ENTRY) {
            landing.call = static_cast<long>(info.entry.nr);
            if (answered && made == calls - 1)
                break;
            answering = !answered && is_answer(keeper, info);
        } else if (info.op == PTRACE_SYSCALL_INFO_EXIT) {
            if (answering)
                answered = true;
            else if (answered)
                ++made;
            answering = false;
        }
    }
    // The call just entered is taken back: skipped, then its instruction made
    // the next one again, as if the keeper stood right before it.
    user_regs_struct registers {};
    ::ptrace(PTRACE_GETREGS, keeper, nullptr, &registers);
    registers.orig_rax = static_cast<unsigned long long>(-1);
    ::ptrace(PTRACE_SETREGS, keeper, nullptr, &registers);
    ::ptrace(PTRACE_SYSCALL, keeper, nullptr, nullptr);
    if (!stopped(keeper, status, 10s) || !WIFSTOPPED(status) || WSTOPSIG(status) != (SIGTRAP | 0x80))
        return fail("the keeper's call was not skipped");
    ::ptrace(PTRACE_GETREGS, keeper, nullptr, &registers);
    registers.rax = static_cast<unsigned long long>(landing.call);
    registers.rip -= 2; // the length of `syscall`
    ::ptrace(PTRACE_SETREGS, keeper, nullptr, &registers);
    return let_go(end_program(), 0);
}
#endif

struct RuntimeTest : ::testing::Test {
    test::TempDir dir;
    fs::path image = dir / "Teste.AppImage";
    fs::path temp = dir / "tmp";

    void SetUp() override
    {
        fs::create_directories(temp);
        pack(image, 0);
    }

    // Whatever a failing run left mounted must not stop the folder's removal.
    void TearDown() override
    {
        std::istringstream mounts(read_text("/proc/mounts"));
        for (std::string line; std::getline(mounts, line);) {
            std::istringstream fields(line);
            std::string device, point;
            fields >> device >> point;
            if (point.starts_with(dir.path().string() + "/"))
                ::umount2(point.c_str(), MNT_DETACH);
        }
    }

    // Packs the test folder behind the runtime, with `filler` bytes more in
    // one file (text that packs small, so a copy takes time but the image
    // does not).
    void pack(const fs::path& out, size_t filler)
    {
        fs::path appdir = dir / ("AppDir-" + out.stem().string());
        fs::create_directories(appdir / "dados");
        write_text(appdir / "AppRun", APP_RUN);
        fs::permissions(appdir / "AppRun", fs::perms::owner_all, fs::perm_options::replace);
        write_text(appdir / "dados" / "texto", "olá");
        write_text(appdir / "dados" / "ferramenta", "#!/bin/sh\n");
        fs::permissions(appdir / "dados" / "ferramenta", fs::perms::owner_all, fs::perm_options::replace);
        fs::create_symlink("dados/texto", appdir / "atalho");
        if (filler > 0) {
            std::string line = "uma linha de texto que se repete até encher o arquivo grande\n";
            std::string text;
            text.reserve(filler + line.size());
            while (text.size() < filler)
                text += line;
            write_text(appdir / "dados" / "grande", text);
        }
        auto packed = run_command("PATH=/usr/sbin:/sbin:$PATH " + quoted(APPIMAGE_PACK) + " " + quoted(APPIMAGE_RUNTIME) + " "
            + quoted(appdir) + " " + quoted(out) + " 2>&1");
        ASSERT_EQ(packed.status, 0) << packed.out;
    }

    std::vector<Mode> modes() const
    {
        // Without a usable /dev/fuse the runtime copies the folder out anyway.
        if (fuse_usable())
            return { Mode::Fuse, Mode::Copy };
        return { Mode::Copy };
    }
};

TEST_F(RuntimeTest, ThePackedFolderRunsThroughFuseOrACopyAndLeavesNothing)
{
    struct Case {
        const char* name;
        const char* environment;
        const char* mode;
        const char* redirect;
    };
    // Without a usable /dev/fuse the runtime copies the folder out instead.
    const Case cases[] = {
        { "fuse", "", fuse_usable() ? "fuse" : "cópia", "" },
        { "cópia pedida", "ORVALEN_APPIMAGE_EXTRACT=1 ", "cópia", "" },
        // The runtime's own files must not take the numbers of the streams.
        { "sem entrada padrão", "", fuse_usable() ? "fuse" : "cópia", " <&-" },
    };
    for (const auto& c : cases) {
        // The shell says its id, then becomes the AppImage: the AppRun must
        // run under that same id.
        auto run = run_command("TMPDIR=" + quoted(temp) + " " + std::string(c.environment)
            + "sh -c 'echo shell=$$; exec \"$0\" um \"dois três\"" + c.redirect + "' " + quoted(image) + " 2>&1");
        EXPECT_EQ(run.status, 7) << c.name << "\n" << run.out;
        auto seen = lines_of(run.out);
        EXPECT_EQ(seen["pid"], seen["shell"]) << c.name << "\n" << run.out;
        EXPECT_EQ(seen["appimage"], image.string()) << c.name;
        EXPECT_EQ(seen["args"], "um dois três") << c.name;
        EXPECT_EQ(seen["modo"], c.mode) << c.name;
        EXPECT_EQ(seen["texto"], "olá") << c.name;
        EXPECT_EQ(seen["atalho"], "dados/texto") << c.name;
        EXPECT_EQ(seen["ferramenta"], "executável") << c.name;

        const std::string appdir = seen["appdir"];
        ASSERT_FALSE(appdir.empty()) << c.name << "\n" << run.out;
        EXPECT_EQ(fs::path(appdir).parent_path(), temp) << c.name;
        EXPECT_TRUE(eventually([&] { return leftovers(temp).empty(); })) << c.name << ": left\n" << joined(leftovers(temp));
        EXPECT_FALSE(mounted(appdir)) << c.name << ": still mounted";
        EXPECT_FALSE(present(appdir)) << c.name << ": still on disk";
    }
}

// Ctrl-C during the start reaches the launcher (and the keeper, which ignores
// it) before the keeper has answered: the folder is being made for nobody.
// The copy takes long enough for the interrupt to come first every time.
TEST_F(RuntimeTest, AStartCutShortLeavesNoMountAndNoCopy)
{
    const fs::path big = dir / "Grande.AppImage";
    pack(big, 64u << 20);
    for (Mode mode : modes()) {
        Started start(big, dir.path(), std::string("cortado-") + mode_name(mode), mode);
        ASSERT_GT(start.pid(), 0);
        ASSERT_TRUE(eventually([&] { return !leftovers(temp).empty(); })) << mode_name(mode);
        ::kill(-start.pid(), SIGINT);
        auto status = start.finish();
        EXPECT_EQ(status, -SIGINT) << mode_name(mode) << "\n" << start.output();
        EXPECT_TRUE(eventually([&] { return leftovers(temp).empty(); }, 30s)) << mode_name(mode) << ": left\n" << joined(leftovers(temp));
    }
}

// A keeper killed outright leaves its folder (a copy, or the mount point with
// its lock); the next start removes it and keeps the folder of a program that
// still runs, whose files stay readable.
TEST_F(RuntimeTest, AStartRemovesTheFolderOfADeadKeeperAndKeepsALiveOne)
{
    for (Mode mode : modes()) {
        const std::string name = mode_name(mode);
        Started live(image, dir.path(), "vivo-" + name, mode);
        ASSERT_TRUE(eventually([&] { return live.ready(); })) << name << "\n" << live.output();
        const std::string live_dir = lines_of(live.output())["appdir"];

        Started stale(image, dir.path(), "morto-" + name, mode);
        ASSERT_TRUE(eventually([&] { return stale.ready(); })) << name << "\n" << stale.output();
        const std::string stale_dir = lines_of(stale.output())["appdir"];
        pid_t keeper = keeper_of(stale.pid(), image);
        ASSERT_GT(keeper, 0) << name;
        ::kill(keeper, SIGKILL);
        stale.release();
        stale.finish();
        ASSERT_TRUE(present(stale_dir)) << name << ": nothing stale to remove";
        // With fusermount3 at hand the mount is made with auto_unmount: no
        // dead mount outlives its keeper, even before the next start.
        if (mode == Mode::Fuse && ::access("/usr/bin/fusermount3", X_OK) == 0) {
            EXPECT_TRUE(eventually([&] { return !mounted(stale_dir); })) << name << ": a dead mount stayed";
        }

        Started next(image, dir.path(), "seguinte-" + name, mode);
        next.release();
        EXPECT_EQ(next.finish(), 7) << name << "\n" << next.output();

        EXPECT_FALSE(present(stale_dir)) << name << ": the dead keeper's folder stayed";
        EXPECT_FALSE(mounted(stale_dir)) << name;
        EXPECT_FALSE(present(stale_dir + ".lock")) << name;
        EXPECT_TRUE(present(live_dir)) << name << ": the running program's folder went";

        live.release();
        EXPECT_EQ(live.finish(), 7) << name << "\n" << live.output();
        EXPECT_EQ(lines_of(live.output())["texto"], "olá") << name << "\n" << live.output();
        EXPECT_TRUE(eventually([&] { return leftovers(temp).empty(); })) << name << ": left\n" << joined(leftovers(temp));
    }
}

// Someone's SIGTERM to the keeper alone: the program goes on reading its
// files, and the keeper tidies up only when the program has ended.
TEST_F(RuntimeTest, ASigtermToTheKeeperAloneLeavesTheProgramItsFiles)
{
    for (Mode mode : modes()) {
        const std::string name = mode_name(mode);
        Started start(image, dir.path(), std::string("sigterm-") + name, mode);
        ASSERT_TRUE(eventually([&] { return start.ready(); })) << name << "\n" << start.output();
        pid_t keeper = keeper_of(start.pid(), image);
        ASSERT_GT(keeper, 0) << name;
        ::kill(keeper, SIGTERM);
        // Time for a keeper that obeys it to unmount or delete.
        std::this_thread::sleep_for(500ms);
        EXPECT_TRUE(alive(keeper)) << name;

        start.release();
        EXPECT_EQ(start.finish(), 7) << name << "\n" << start.output();
        auto seen = lines_of(start.output());
        EXPECT_EQ(seen["texto"], "olá") << name << "\n" << start.output();
        EXPECT_EQ(seen["ferramenta"], "executável") << name << "\n" << start.output();
        EXPECT_TRUE(eventually([&] { return leftovers(temp).empty(); })) << name << ": left\n" << joined(leftovers(temp));
    }
}

// The program's end reaches the keeper as a signal, and the keeper must not
// miss it wherever it lands: right before any of the system calls from its
// answer to its wait (between its last look at whether the program is there
// and the call that blocks, above all), or during the wait. The program is
// ended (killed) at each of those points in turn, from the first call after
// the answer until the keeper is found waiting, and each time the keeper must
// go, with its mount or copy. Whether it went is seen from outside only:
// touching the mount would wake a keeper that missed its signal.
TEST_F(RuntimeTest, TheProgramsEndReachesTheKeeperWhereverItLands)
{
#if !defined(__x86_64__)
    GTEST_SKIP() << "the keeper's tracing sets x86-64 registers";
#else
    for (Mode mode : modes()) {
        const std::string name = mode_name(mode);
        for (int calls = 1;; ++calls) {
            ASSERT_LE(calls, 500) << name << ": the keeper never waited";
            Landing landing = end_the_program_at(image, dir.path(), mode, calls);
            if (landing.where == Landing::Where::NotTraceable)
                GTEST_SKIP() << "ptrace is not allowed here";
            ASSERT_TRUE(landing.error.empty()) << name << ", call " << calls << ": " << landing.error;
            const bool waiting = landing.where == Landing::Where::InAWait;
            const char* when = waiting ? "while the keeper waited in "
                : landing.where == Landing::Where::AfterAnAnswer ? "once the keeper had answered its request, from right before the keeper's "
                                                                  : "right before the keeper's ";
            const bool tidy = eventually([&] { return !alive(landing.keeper) && leftovers(temp).empty(); });
            EXPECT_TRUE(tidy) << name << ": the program ended " << when << call_name(landing.call) << " (call " << calls
                              << " after its answer); left:\n"
                              << joined(leftovers(temp));
            if (!tidy) {
                ::kill(landing.keeper, SIGKILL);
                break;
            }
            if (waiting)
                break;
        }
    }
#endif
}

// Whoever starts the AppImage may leave SIGTERM blocked, and the program keeps
// that mask: the keeper still follows the program's end.
TEST_F(RuntimeTest, AStartWithSigtermBlockedIsStillTidiedUp)
{
    sigset_t blocked;
    sigemptyset(&blocked);
    sigaddset(&blocked, SIGTERM);
    for (Mode mode : modes()) {
        const std::string name = mode_name(mode);
        Started start(image, dir.path(), "bloqueado-" + name, mode, &blocked);
        ASSERT_TRUE(eventually([&] { return start.ready(); })) << name << "\n" << start.output();
        pid_t keeper = keeper_of(start.pid(), image);
        ASSERT_GT(keeper, 0) << name;
        start.release();
        EXPECT_EQ(start.finish(), 7) << name << "\n" << start.output();
        const bool tidy = eventually([&] { return !alive(keeper) && leftovers(temp).empty(); });
        EXPECT_TRUE(tidy) << name << ": left\n" << joined(leftovers(temp));
        if (!tidy)
            ::kill(keeper, SIGKILL);
    }
}

TEST_F(RuntimeTest, ARuntimeWithoutAnImageSaysSo)
{
    auto run = run_command(quoted(APPIMAGE_RUNTIME) + " 2>&1");
    EXPECT_EQ(run.status, 127) << run.out;
    EXPECT_NE(run.out.find("nenhuma imagem squashfs depois do executável"), std::string::npos) << run.out;
}

}
