#pragma once

#include <cstddef>
#include <filesystem>
#include <string>

namespace test {

// An AppImage made as the program's packaging makes it: the real runtime
// (tools/appimage) in front of a packed folder whose AppRun is `app_run` (a
// shell script), stamped with `version` (no stamp when empty), with `noise`
// random bytes in a file beside it to reach a size. Written to `out`, its
// folder beside it; gives the file's bytes. Throws when packing fails.
std::string pack_appimage(const std::filesystem::path& out, const std::string& app_run, const std::string& version,
    size_t noise = 0);

// The runtime that pack_appimage puts in front.
std::filesystem::path appimage_runtime();

}
