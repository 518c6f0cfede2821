#include "app/commands.hpp"

#include <string>

namespace app {

namespace {

void append(std::vector<CommandSpec>& table, std::vector<CommandSpec> rows)
{
    for (auto& row : rows)
        table.push_back(std::move(row));
}

}

// Every subsystem lists its own commands: commands_<subsystem>.cpp has a
// <subsystem>_commands() that returns its rows (declared in commands.hpp, the
// file in CMakeLists.txt), appended here. The names and kinds stay those of
// tests/contract/commands.json.
std::vector<CommandSpec> command_table()
{
    std::vector<CommandSpec> table;
    append(table, core_commands());
    append(table, library_commands());
    append(table, gallery_commands());
    append(table, remote_commands());

    // Diagnostics and updates (src/diag).
    append(table, diag_commands());
    return table;
}

}
