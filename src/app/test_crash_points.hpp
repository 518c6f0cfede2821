#pragma once

// Test builds only (the test program and the command runner; never the shipped
// program): ORVALEN_CRASH_AT=<name> kills the process with SIGKILL the first
// time it reaches that crash point (util/crash_point.hpp), after one line
// "[test] crash point <name>" on the standard error stream. An unknown name
// ends the program at once, so a typo never lets a test pass without a crash.
namespace app {

void install_crash_points_from_environment();

}
