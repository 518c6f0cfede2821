#include "app/commands.hpp"

#include <string>

namespace app {

namespace {

void append(std::vector<CommandSpec>& table, std::vector<CommandSpec> rows)
{
    for (auto& row : rows)
        table.push_back(std::move(row));
}

// The row of a command whose subsystem is not in this build yet: it keeps its
// name and kind, and answers with a plain error, never a pretended success.
CommandSpec pending(std::string name, CommandMode mode)
{
    std::string text = "O comando " + name + " ainda não está disponível nesta versão do programa";
    return { std::move(name), mode, [text = std::move(text)](AppContext&, const Args&) -> Result<json> { return make_error(text); } };
}

}

// Every subsystem lists its own commands. To build one: write
// commands_<subsystem>.cpp with a <subsystem>_commands() that returns its rows
// (declared in commands.hpp, the file added to CMakeLists.txt), append that list
// here in place of the subsystem's pending rows, and delete those rows. The
// names and kinds stay those of tests/contract/commands.json.
std::vector<CommandSpec> command_table()
{
    using enum CommandMode;
    std::vector<CommandSpec> table;
    append(table, core_commands());
    append(table, library_commands());
    append(table, gallery_commands());

    // Remote control server (src/remote).
    append(table, {
        pending("remote_start", Async),
        pending("remote_stop", Sync),
        pending("remote_status", Sync),
        pending("remote_set_password", Sync),
        pending("remote_set_interface", Async),
        pending("remote_list_interfaces", Sync),
        pending("remote_list_devices", Sync),
        pending("remote_kick_device", Sync),
        pending("remote_kick_all", Sync),
        pending("remote_publish_snapshot", Sync),
        pending("remote_ack", Sync),
    });

    // Diagnostics and updates (src/diag).
    append(table, diag_commands());
    return table;
}

}
