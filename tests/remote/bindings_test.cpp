// The server's events through the window layer, as the console receives them.
#include "remote/bindings.hpp"
#include "remote/log.hpp"
#include "support/fake_shell.hpp"

#include <gtest/gtest.h>

#include <cstdio>
#include <string>

namespace {

// Rewinds first because the writes left the position at the end of the file; a read of zero bytes
// ends the loop.
std::string read_all(std::FILE* file)
{
    std::string text;
    std::rewind(file);
    char chunk[512];
    while (size_t got = std::fread(chunk, 1, sizeof chunk, file))
        text.append(chunk, got);
    return text;
}

TEST(ShellHost, AnEventThatCannotReachTheConsoleIsReportedAndLogged)
{
    test::FakeShell shell;
    remote::ShellHost host(shell);
    std::FILE* log = std::tmpfile();
    ASSERT_NE(log, nullptr);
    remote::set_log_stream(log);
    remote::protocol::Json command
        = { { "args", remote::protocol::Json::object() }, { "clientId", "p" }, { "cmdId", 3 }, { "kind", "cmd" }, { "name", "next" } };

    // No window exists yet, so both events fail; only the command reports that to its caller, the
    // device count just logs it.
    EXPECT_FALSE(host.emit_command(command)) << "the phone must hear emit_failed at once";
    host.emit_devices(2);
    EXPECT_TRUE(shell.emitted.empty());

    // The other window comes first, so the host must pick main by name.
    shell.add_window("projection");
    shell.add_window("main");
    EXPECT_TRUE(host.emit_command(command));
    host.emit_devices(1);
    // The log is detached before it is read and closed, so that nothing writes to a closed stream.
    remote::set_log_stream(nullptr);

    EXPECT_EQ(read_all(log),
        "[remote] emit remote-command failed: no window \"main\"\n"
        "[remote] emit remote-devices failed: no window \"main\"\n");
    std::fclose(log);
    ASSERT_EQ(shell.emitted.size(), 2u);
    EXPECT_EQ(shell.emitted[0].target, "main");
    EXPECT_EQ(shell.emitted[0].event, "remote-command");
    EXPECT_EQ(shell.emitted[0].payload.dump(), command.dump());
    EXPECT_EQ(shell.emitted[1].payload.dump(), R"({"count":1})");
}

}
