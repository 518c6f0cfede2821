#pragma once

#include "remote/protocol.hpp"

#include <deque>
#include <filesystem>
#include <map>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>

namespace remote {

inline constexpr size_t BACKGROUND_SIZE_LIMIT = 8 * 1024 * 1024;

// "png" → "image/png", "jpg"/"jpeg" → "image/jpeg", "webp", "gif"; ASCII case
// ignored; anything else nullopt.
std::optional<std::string_view> image_type(std::string_view extension);

// The built-in background names: "bg-song.png", "bg-bible.png", "bg-song-body.png".
bool is_builtin_background(std::string_view name);

// Whether `path` names something inside `dir` once both are canonical.
bool inside_dir(const std::filesystem::path& canonical_path, const std::filesystem::path& dir);

// The bytes of a background file for a phone: opened without blocking (a FIFO
// never hangs the reader), a regular file whose real path lies inside
// `data_dir`, at most BACKGROUND_SIZE_LIMIT bytes; nullopt otherwise. Blocking
// file work: call it off the network threads.
std::optional<std::string> read_image(const std::filesystem::path& path, const std::filesystem::path& data_dir);

// The slide backgrounds a server's snapshots have named, under the addresses
// phones fetch them by. Any thread.
class Backgrounds {
public:
    static constexpr size_t CAPACITY = 64;

    // Only files inside data_dir are ever served.
    explicit Backgrounds(std::filesystem::path data_dir);

    // Rewrites "/slide/background" in place into "/bg/builtin/{name}",
    // "/bg/file/{id}" or null; never fails.
    void rewrite(protocol::Json& snapshot);

    // The path registered under exactly this id.
    std::optional<std::filesystem::path> file(std::string_view id) const;

    const std::filesystem::path& data_dir() const { return m_data_dir; }

private:
    std::optional<std::string> serve_file(const std::string& text);

    std::filesystem::path m_data_dir;
    mutable std::mutex m_mutex;
    std::deque<std::string> m_order;
    std::map<std::string, std::filesystem::path, std::less<>> m_files;
};

}
