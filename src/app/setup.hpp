#pragma once

#include "util/result.hpp"

#include <filesystem>
#include <source_location>
#include <string>

namespace app {

struct AppContext;

// The program's setup step, on the main thread once the shell is ready and the
// window "main" exists: database, background tasks, main window fitting, icon,
// handlers. An error is fatal: hand it to fail_setup().
VoidResult setup(AppContext& context);
// The same with an explicit data directory (an empty path: no home directory).
VoidResult setup_in(AppContext& context, const std::filesystem::path& app_dir);

// Removes what writes cut short by a crash left in the data directory: the
// temporary files of image saves, audio downloads and crash reports (the seed
// copy's goes where the database is opened). Setup runs it once the database
// is open, the command runner at its start: before any command runs. The
// runner, which has no single-instance guard, must not be started on the data
// directory of a program that is writing.
void remove_interrupted_writes(const std::filesystem::path& app_dir);

// A failed setup step: writes the crash report ("Failed to setup app: error
// encountered during setup hook: {error}"), shows the error in a native dialog
// (the shell skips it without a display or under the test hook) and ends the
// process with status 101. Main thread.
[[noreturn]] void fail_setup(AppContext& context, const std::string& error,
    std::source_location location = std::source_location::current());

// The dispatcher's exception hook: a command that throws is answered with an
// error by the dispatcher, and recorded here as a crash report; the program
// goes on. Any thread.
void record_command_exception(std::string_view command, std::string_view what);

}
