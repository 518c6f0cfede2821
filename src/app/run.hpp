#pragma once

namespace app {

// The whole program: single instance, windows, setup, event loop. Called once by
// the entry point on the main thread; does not come back (the process exits with
// the loop's status, 0 when the main window closes).
[[noreturn]] void run();

}
