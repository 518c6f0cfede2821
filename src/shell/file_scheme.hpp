#pragma once

#include "shell/app_paths.hpp"
#include "shell/permissions.hpp"
#include "util/result.hpp"

#include <cstdint>
#include <filesystem>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

// The local-file scheme ("orvalen-file://localhost/<encoded absolute path>") and
// the byte path of the pages' readFile, without any display code: the GTK layer
// turns a Response into a WebKit answer.
namespace shell::file_scheme {

// The patterns the scheme serves: the data directory and the local data
// directory's "orvalen" folder.
inline constexpr std::string_view SCOPE[] = { "$HOME/.orvalen/**", "$LOCALDATA/orvalen/**" };

// An open file limited to one byte range; reads stop at the range's end.
// Move-only; closes its descriptor. Thread: one thread at a time per object (the
// GTK layer may read it from a worker).
class FileStream {
public:
    FileStream(FileStream&& other) noexcept;
    FileStream& operator=(FileStream&& other) noexcept;
    FileStream(const FileStream&) = delete;
    FileStream& operator=(const FileStream&) = delete;
    ~FileStream();

    // Opens `path` read-only and positions it at `offset`; `length` bytes will be read.
    [[nodiscard]] static Result<FileStream> open(const std::filesystem::path& path, uint64_t offset, uint64_t length);

    // Reads up to buffer.size() bytes; 0 means the range is exhausted. Errors are
    // Portuguese texts ("Erro ao ler arquivo: …").
    [[nodiscard]] Result<size_t> read(std::span<char> buffer);
    // Reads the rest of the range at once (for small files and tests).
    [[nodiscard]] Result<std::string> read_all();

    uint64_t offset() const { return m_offset; }
    uint64_t remaining() const { return m_remaining; }
    const std::filesystem::path& path() const { return m_path; }

private:
    FileStream(int fd, std::filesystem::path path, uint64_t offset, uint64_t length);
    // These open the descriptor once and then size the range from it.
    friend struct Response handle(std::string_view, std::optional<std::string_view>, const AppPaths&);
    friend Result<std::string> read_file_for_page(std::string_view, std::string_view, permissions::Origin, const AppPaths&);

    int m_fd { -1 };
    std::filesystem::path m_path;
    uint64_t m_offset { 0 };
    uint64_t m_remaining { 0 };
};

struct Response {
    int status { 200 }; // 200, 206, 403, 404 or 416
    // Always: Content-Type, Content-Length, Access-Control-Allow-Origin. For
    // files also Accept-Ranges; for 206 and 416 also Content-Range.
    std::vector<std::pair<std::string, std::string>> headers;
    std::string content_type;        // same as the Content-Type header
    std::optional<FileStream> file;  // 200/206: the bytes to send (already opened)
    std::string body;                // 403/404/416: a short plain-text reason

    std::string_view header(std::string_view name) const; // "" when absent
};

// Serves one request. `uri_path` is the path part of the URL as it arrived, still
// percent-encoded ("/home/ana/.orvalen/backgrounds/a%20b.png"); `range` is the
// Range header if any. The scope is checked on the canonical path, so ".." and
// symbolic links that lead out of the scope are 403; inside the scope a missing
// file (or a directory) is 404. A single range "bytes=a-b", "bytes=a-" or
// "bytes=-n" answers 206; with several ranges only the first is served; a
// malformed Range is ignored (200); a range starting past the end is 416.
// Thread: any (blocking file-system calls).
Response handle(std::string_view uri_path, std::optional<std::string_view> range, const AppPaths& paths);

// The absolute path that `uri_path` names, percent-decoded; nothing when it is not
// absolute or not decodable (bad escapes, NUL bytes).
std::optional<std::filesystem::path> decode_path(std::string_view uri_path);

// The inverse, as the pages' convertFileSrc builds it: "/" + each component
// percent-encoded like encodeURIComponent, joined by "/".
std::string encode_path(const std::filesystem::path& absolute_path);

// The byte read behind the bridge's readFile: checks that `window_label` may call
// "plugin:fs|read_file" from `origin`, then the fs scope (deny list included) on
// the canonical path, then reads the whole file. Errors, as the page sees them:
// "Command plugin:fs|read_file not allowed by ACL", "forbidden path: <path as
// given>", "Erro ao ler arquivo: …". Thread: any (blocking).
[[nodiscard]] Result<std::string> read_file_for_page(std::string_view path, std::string_view window_label,
    permissions::Origin origin, const AppPaths& paths);

}
