// A beta update killed (SIGKILL) at every step of its download and swap: after
// each kill a whole, executable program, old or new, is at the program's path,
// and the next start's clean-up leaves that program alone. Each run prints
// what the kill left in the program's folder.
#include "diag/appimage.hpp"
#include "diag/update_install.hpp"
#include "support/fake_songs_service.hpp"
#include "support/minisign_keys.hpp"
#include "support/packed_appimage.hpp"
#include "support/temp_home.hpp"

#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <csignal>
#include <iostream>
#include <random>

namespace {

namespace fs = std::filesystem;
namespace updater = diag::updater;
using test::FakeResponse;
using test::read_text;
using test::write_text;

constexpr const char* ARTEFACT = "/projecao/download/Orvalen-Linux-beta.AppImage";
constexpr const char* ARTEFACT_SIG = "/projecao/download/Orvalen-Linux-beta.AppImage.sig";

// A program that says which it is, padded past the AppImage size floor.
std::string program(const std::string& version)
{
    std::string out = "#!/bin/sh\necho " + version + "\n";
    std::mt19937 gen(version.size());
    while (out.size() < updater::APPIMAGE_MIN_BYTES + 4096) {
        std::string line = "# ";
        for (int i = 0; i < 96; ++i)
            line += static_cast<char>('a' + gen() % 26);
        out += line + "\n";
    }
    return out;
}

struct Helper {
    pid_t pid { -1 };
    fs::path output;

    // The signal that ended it, or 0 when it exited.
    int wait()
    {
        int status = 0;
        if (waitpid(pid, &status, 0) != pid)
            return -1;
        return WIFSIGNALED(status) ? WTERMSIG(status) : 0;
    }
};

struct SwapCrashTest : ::testing::Test {
    test::TempDir dir;
    test::FakeSongsService release;
    test::MinisignKeys keys { dir / "keys" };
    fs::path app_dir = dir / "app";
    fs::path running = app_dir / "Orvalen.AppImage";
    const std::string old_program = program("antiga");
    // The update is a real AppImage of a newer version: only such a file may
    // replace the program.
    const std::string new_program = test::pack_appimage(dir / "nova.AppImage", "#!/bin/sh\necho nova\n", "0.7.0", 512 * 1024);

    void SetUp() override
    {
        fs::create_directories(app_dir);
        write_text(dir / "publicado", new_program);
        publish(release);
    }

    void publish(test::FakeSongsService& server, test::Misbehaviour how = test::Misbehaviour::None)
    {
        FakeResponse artefact { 200, new_program, "application/octet-stream" };
        artefact.misbehaviour = how;
        server.set(ARTEFACT, artefact);
        server.set(ARTEFACT_SIG, FakeResponse { 200, keys.sign_base64(dir / "publicado", test::SignatureKind::Prehashed), "text/plain" });
    }

    // The running version, alone in its folder.
    void install_old_version()
    {
        fs::remove_all(app_dir);
        fs::create_directories(app_dir);
        write_text(running, old_program);
        fs::permissions(running, fs::perms::owner_all | fs::perms::group_read | fs::perms::group_exec, fs::perm_options::replace);
        // What an earlier update left, which the swap removes first.
        write_text(running.string() + ".bak", "backup anterior");
    }

    Helper start(const test::FakeSongsService& server, long kill_before)
    {
        Helper run;
        run.output = dir / ("saida-" + std::to_string(kill_before));
        run.pid = fork();
        if (run.pid == 0) {
            int fd = ::open(run.output.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
            dup2(fd, STDOUT_FILENO);
            std::string base = server.base_url() + "/projecao/";
            std::string key = keys.public_key_base64();
            std::string kill = std::to_string(kill_before);
            execl(UPDATE_SWAP_HELPER, UPDATE_SWAP_HELPER, base.c_str(), key.c_str(), running.c_str(), kill.c_str(), static_cast<char*>(nullptr));
            _exit(127);
        }
        return run;
    }

    std::string describe(const fs::path& file) const
    {
        std::string bytes = read_text(file);
        std::string what = bytes == old_program ? "antiga"
            : bytes == new_program               ? "nova"
            : bytes == "backup anterior"         ? "backup anterior"
                                                 : "parcial " + std::to_string(bytes.size()) + " B";
        if ((fs::status(file).permissions() & fs::perms::owner_exec) != fs::perms::none)
            what += ", executável";
        return what;
    }

    // What the folder holds, one "name: contents" per file.
    std::string left() const
    {
        std::string out;
        for (const auto& entry : fs::directory_iterator(app_dir))
            out += (out.empty() ? "" : "; ") + entry.path().filename().string() + ": " + describe(entry.path());
        return out;
    }

    // What the program at the path says when started.
    std::string started() const
    {
        std::string command = "'" + running.string() + "' 2>&1";
        FILE* pipe = ::popen(command.c_str(), "r");
        if (!pipe)
            return "popen falhou";
        std::string out;
        char buffer[256];
        while (size_t n = std::fread(buffer, 1, sizeof buffer, pipe))
            out.append(buffer, n);
        ::pclose(pipe);
        return out;
    }

    // After a kill: a whole program that starts is at the path; the next
    // start removes the leftovers and keeps it. Gives which version it is.
    std::string check_after_kill(const std::string& moment)
    {
        const std::string found = left();
        std::cout << "[troca] morto " << moment << " -> " << found << std::endl;
        RecordProperty(moment, found);
        std::string version = started();
        EXPECT_TRUE(version == "antiga\n" || version == "nova\n") << moment << ": " << found << " -> " << version;

        auto paths = updater::appimage_paths(running.string());
        EXPECT_TRUE(paths) << moment << ": nada no caminho do programa (" << found << ")";
        if (!paths)
            return {};
        updater::remove_update_leftovers(*paths);
        std::vector<std::string> names;
        for (const auto& entry : fs::directory_iterator(app_dir))
            names.push_back(entry.path().filename().string());
        EXPECT_EQ(names, std::vector<std::string> { "Orvalen.AppImage" }) << moment;
        EXPECT_EQ(started(), version) << moment;
        return version;
    }
};

TEST_F(SwapCrashTest, AKillAtAnyStepOfTheSwapLeavesAProgramThatStarts)
{
    bool saw_new = false;
    long steps = 0;
    for (long kill_before = 0;; ++kill_before) {
        install_old_version();
        Helper run = start(release, kill_before);
        int signal = run.wait();
        std::string output = read_text(run.output);
        if (signal == 0) {
            // Past the last step: the update ran to its end.
            EXPECT_TRUE(output.find("\nok ") != std::string::npos) << output;
            EXPECT_EQ(started(), "nova\n");
            EXPECT_EQ(describe(running.string() + ".bak"), "antiga, executável");
            steps = kill_before;
            break;
        }
        ASSERT_EQ(signal, SIGKILL) << output;
        auto at = output.rfind("passo ");
        ASSERT_NE(at, std::string::npos) << output;
        std::string moment = "antes do " + output.substr(at, output.find('\n', at) - at);
        if (output.find(" fim\n") != std::string::npos)
            moment = "depois do último passo";
        std::string version = check_after_kill(moment);
        if (version == "nova\n")
            saw_new = true;
        else
            EXPECT_FALSE(saw_new) << moment << ": the old version came back after the new one";
        ASSERT_LT(kill_before, 20) << "the helper never finished: " << output;
    }
    EXPECT_GE(steps, 4);
    EXPECT_TRUE(saw_new);
}

// Killed from outside while the download is half written, and while the
// signature request hangs with the whole download on disk.
TEST_F(SwapCrashTest, AKillDuringTheDownloadLeavesTheRunningProgram)
{
    struct Case {
        const char* moment;
        bool stall_signature;
    };
    for (const Case c : { Case { "durante o download", false }, Case { "esperando a assinatura", true } }) {
        install_old_version();
        test::FakeSongsService server;
        publish(server, c.stall_signature ? test::Misbehaviour::None : test::Misbehaviour::PauseMidBody);
        if (c.stall_signature) {
            FakeResponse hanging { 200, "", "text/plain" };
            hanging.misbehaviour = test::Misbehaviour::StallBeforeHead;
            server.set(ARTEFACT_SIG, hanging);
        }
        Helper run = start(server, -1);
        server.wait_for_stalled(1);
        ASSERT_EQ(::kill(run.pid, SIGKILL), 0);
        ASSERT_EQ(run.wait(), SIGKILL);
        EXPECT_EQ(check_after_kill(c.moment), "antiga\n") << c.moment;
    }
}

}
