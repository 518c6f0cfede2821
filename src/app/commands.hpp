#pragma once

#include "app/dispatch.hpp"

#include <vector>

namespace app {

// The program's 67 named commands: name, kind and handler.
std::vector<CommandSpec> command_table();

}
