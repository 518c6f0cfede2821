/*
 * Holds the rules for image names and paths that the copying and gallery code share: which
 * extensions count, how a name from outside becomes a checked path inside the images folder, and
 * how temporary files are named and cleared. The temporary names and the clean-up depend on one
 * pattern and must change together. That pattern also keeps temporaries out of the gallery, since
 * their extension is not an accepted one.
 */
#include "images/image_files.hpp"

#include "util/quoted.hpp"
#include "util/synced_rename.hpp"
#include "util/unicode.hpp"
#include "util/uuid.hpp"

#include <algorithm>
#include <array>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <sys/stat.h>
#include <unistd.h>
#include <utility>

namespace images {

namespace fs = std::filesystem;

namespace {

// Lower case only: the checks lower the name before they compare.
constexpr std::array<std::string_view, 4> ACCEPTED = { "jpg", "jpeg", "png", "webp" };

// Component by component, so /a/images2 is not inside /a/images.
bool is_inside(const fs::path& path, const fs::path& folder)
{
    // The folder is inside-or-equal when all its components were matched. A path equal to the
    // folder passes too; resolve_image_file then refuses it for not being a regular file.
    auto [folder_end, path_at] = std::mismatch(folder.begin(), folder.end(), path.begin(), path.end());
    return folder_end == folder.end();
}

}

Result<fs::path> get_images_dir(const fs::path& app_dir)
{
    fs::path folder = app_dir / "images";
    struct stat info {};
    if (::stat(folder.c_str(), &info) != 0) {
        if (auto created = util::create_folders_synced(folder); !created)
            return error_with("Erro ao criar diretório de imagens", created.error().message());
    }
    return folder;
}

// Takes what follows the last dot of the last component: "a/b.tar.PNG" gives "PNG", "foto." gives
// an empty text, and ".png" gives nothing because its only dot comes first.
std::optional<std::string> extension_of(std::string_view path)
{
    std::string_view name = path;
    if (auto slash = name.rfind('/'); slash != std::string_view::npos)
        name = name.substr(slash + 1);
    // Without this the second dot would count as a separator and give an empty extension.
    if (name == "..")
        return std::nullopt;
    auto dot = name.rfind('.');
    if (dot == std::string_view::npos || dot == 0)
        return std::nullopt;
    return std::string(name.substr(dot + 1));
}

std::string get_extension(std::string_view path)
{
    auto extension = extension_of(path);
    // A source named "/x/.png" gets here: is_valid_image accepts it, but extension_of finds no
    // extension.
    if (!extension)
        return "jpg";
    return util::unicode::to_lower(*extension);
}

bool is_valid_image(std::string_view path)
{
    std::string lower = util::unicode::to_lower(path);
    return std::any_of(ACCEPTED.begin(), ACCEPTED.end(), [&](std::string_view extension) {
        // The size test comes first so the index below cannot wrap: "png" is refused, while
        // "a.png" looks at index 5 - 3 - 1 = 1, the dot.
        return lower.size() > extension.size() && lower.ends_with(extension)
            && lower[lower.size() - extension.size() - 1] == '.';
    });
}

bool is_listed_name(std::string_view name)
{
    auto extension = extension_of(name);
    if (!extension)
        return false;
    std::string lower = util::unicode::to_lower(*extension);
    return std::find(ACCEPTED.begin(), ACCEPTED.end(), lower) != ACCEPTED.end();
}

bool holds_nul(std::string_view text)
{
    return text.find('\0') != std::string_view::npos;
}

std::string path_text(const fs::path& path)
{
    return util::unicode::sanitize_utf8(path.native());
}

Result<fs::path> resolve_image_file(const fs::path& folder, std::string_view name)
{
    // Two dots are refused anywhere, so "a..b.png" is invalid as well.
    if (name.empty() || name.find_first_of("/\\") != std::string_view::npos
        || name.find("..") != std::string_view::npos || holds_nul(name))
        return make_error(INVALID_NAME_TEXT);
    fs::path joined = folder / fs::path(std::string(name));
    struct stat info {};
    if (::stat(joined.c_str(), &info) != 0)
        return make_error(IMAGE_NOT_FOUND_TEXT);
    std::error_code ec;
    // Both sides are made canonical, as the folder itself may be reached through a link. A link in
    // the folder that leads outside it then fails the test below.
    fs::path file = fs::canonical(joined, ec);
    if (ec)
        return error_with("Erro ao resolver caminho", ec.message());
    fs::path canonical_folder = fs::canonical(folder, ec);
    if (ec)
        return error_with("Erro ao resolver diretório", ec.message());
    if (!is_inside(file, canonical_folder))
        return make_error(INVALID_NAME_TEXT);
    if (!fs::is_regular_file(file, ec))
        return make_error(INVALID_NAME_TEXT);
    return file;
}

// Best effort: a failure is only logged and the rest are still tried, so the caller can return its
// own error.
void remove_files(const std::vector<fs::path>& paths)
{
    for (const auto& path : paths) {
        if (::unlink(path.c_str()) == 0)
            continue;
        std::string line = "[images] Falha ao remover arquivo copiado " + util::quoted(path) + ": " + std::strerror(errno) + "\n";
        std::fwrite(line.data(), 1, line.size(), stderr);
    }
}

fs::path temporary_path(const fs::path& folder, std::string_view kind)
{
    return folder / ("." + std::string(kind) + "-" + util::new_uuid_v4() + ".tmp");
}

// Must run while no copy is under way: it goes by name and file type, and cannot tell a temporary
// in use from an abandoned one.
void remove_stale_temporaries(const fs::path& app_dir)
{
    const std::pair<fs::path, std::string_view> places[] = {
        { app_dir, CLOCK_TEMPORARY },
        { app_dir / "backgrounds", BACKGROUND_TEMPORARY },
        { app_dir / "images", IMPORT_TEMPORARY },
    };
    for (const auto& [folder, kind] : places) {
        const std::string prefix = "." + std::string(kind) + "-";
        std::error_code ec;
        // A folder that cannot be opened sets ec, which skips the loop and moves on to the next
        // place.
        for (fs::directory_iterator it(folder, ec), end; !ec && it != end; it.increment(ec)) {
            const std::string name = it->path().filename().native();
            // The 4 is the length of ".tmp"; the strict comparison demands at least one character
            // between prefix and suffix, which might otherwise overlap or touch.
            if (name.size() <= prefix.size() + 4 || !name.starts_with(prefix) || !name.ends_with(".tmp"))
                continue;
            // Kept apart from ec, which the loop condition tests, so trouble with one entry does
            // not end the walk.
            std::error_code entry_ec;
            if (it->symlink_status(entry_ec).type() != fs::file_type::regular)
                continue;
            fs::remove(it->path(), entry_ec);
        }
    }
}

}
