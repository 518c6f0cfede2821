#pragma once

#include "shell/acceleration.hpp"

namespace shell::gtk {

// What the machine's EGL offers, from its device list: no context is created
// and no driver is loaded, so the look costs a few milliseconds at start.
// Main thread, before the first web view.
[[nodiscard]] GpuKind probe_gpu();

}
