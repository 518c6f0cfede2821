#pragma once

#include "util/result.hpp"

namespace app {

struct AppContext;

// The program's setup step, on the main thread once the shell is ready and the
// window "main" exists: database, background tasks, main window fitting, icon,
// handlers. An error is fatal.
VoidResult setup(AppContext& context);

}
