/*
 * Packs a folder holding a start script, and optionally a file of filler, into one executable by
 * running the packing script through the shell. The bytes given back are read from the finished
 * file.
 */
#include "support/packed_appimage.hpp"

#include "support/program_driver.hpp"
#include "support/temp_home.hpp"

#include <random>
#include <stdexcept>

namespace test {

namespace fs = std::filesystem;

std::string pack_appimage(const fs::path& out, const std::string& app_run, const std::string& version, size_t noise)
{
    const fs::path appdir = out.string() + ".AppDir";
    // Clears what an earlier call with the same `out` left, so an old "dados" cannot slip into a
    // package asked for with no noise.
    fs::remove_all(appdir);
    fs::create_directories(appdir);
    write_text(appdir / "AppRun", app_run);
    fs::permissions(appdir / "AppRun", fs::perms::owner_all, fs::perm_options::replace);
    if (noise > 0) {
        // Seeded with the size, so equal sizes get equal bytes; such bytes hardly compress, which
        // makes the package grow by about `noise`.
        std::mt19937 gen(static_cast<unsigned>(noise));
        std::string bytes(noise, '\0');
        for (char& c : bytes)
            c = static_cast<char>(gen() & 0xff);
        write_text(appdir / "dados", bytes);
    }
    auto quoted = [](const std::string& text) { return "'" + text + "'"; };
    auto packed = run_command("PATH=/usr/sbin:/sbin:$PATH " + quoted(ORVALEN_APPIMAGE_PACK) + " " + quoted(ORVALEN_APPIMAGE_RUNTIME) + " "
        + quoted(appdir.string()) + " " + quoted(out.string()) + " " + quoted(version) + " 2>&1");
    if (packed.status != 0)
        throw std::runtime_error("pack.sh falhou: " + packed.out);
    return read_text(out);
}

fs::path appimage_runtime()
{
    return ORVALEN_APPIMAGE_RUNTIME;
}

}
