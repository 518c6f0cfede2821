#pragma once

#include "util/result.hpp"

#include <filesystem>
#include <memory>

// The control socket of the test build: a test connects to a UNIX socket and
// sends one JSON object per line; each gets one JSON line back.
//   {"window": "main", "script": "<async function body>"} → {"ok": true, "value": …} or {"ok": false, "error": "…"}
//   {"op": "windows"} → {"ok": true, "value": [{label, title, uri, visible, fullscreen, above, minimized, focused, decorated, x, y, width, height}]}
// Compiled only into the test build of the program.
namespace shell::gtk {

class GtkShell;

class TestHook {
public:
    // Main thread. Listens on `socket_path` (a stale socket file is replaced).
    static Result<std::unique_ptr<TestHook>> start(GtkShell& shell, const std::filesystem::path& socket_path);
    ~TestHook();

    struct Impl;

private:
    explicit TestHook(std::unique_ptr<Impl> impl);
    std::unique_ptr<Impl> m_impl;
};

}
