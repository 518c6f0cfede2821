#pragma once

#include "app/dispatch.hpp"

#include <optional>
#include <vector>

namespace diag::updater {
enum class Channel;
}

namespace app {

// The program's named commands: name, kind and handler. tests/contract/commands.json
// holds the names and kinds that the pages' command list must match as well.
std::vector<CommandSpec> command_table();

// Each built subsystem's own rows, from its commands_<subsystem>.cpp.
std::vector<CommandSpec> core_commands();    // projection windows, monitors, fonts, guide pages
std::vector<CommandSpec> library_commands(); // song library: database, sync, setlists, audio cache
std::vector<CommandSpec> gallery_commands(); // image gallery, tags and backgrounds
std::vector<CommandSpec> diag_commands();    // diagnostics and updates, the part built so far
std::vector<CommandSpec> remote_commands();  // the server for phones

// The update channel that the user's setting "betaChannel" chooses; nothing
// when the database cannot tell. Any thread.
std::optional<diag::updater::Channel> chosen_update_channel(const AppContext& ctx);

}
