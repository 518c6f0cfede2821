/*
 * Serves files to the pages, either as a response with status, headers and an optional byte range
 * (handle) or as the whole content in one string (read_file_for_page). Both resolve the requested
 * path to its canonical form, check that form against the permissions, open that same path and ask
 * the open descriptor for type and size. The descriptor belongs to a FileStream, which starts with
 * length 0 and gets its real length once the size is known; the content is then read from it in
 * pieces.
 */
#include "shell/file_scheme.hpp"

#include "util/ascii.hpp"

#include "config/content_type.hpp"
#include "util/hex.hpp"

#include <cctype>
#include <cerrno>
#include <charconv>
#include <cstring>
#include <fcntl.h>
#include <strings.h>
#include <sys/stat.h>
#include <unistd.h>

namespace shell::file_scheme {

namespace {

constexpr std::string_view TEXT_PLAIN = "text/plain; charset=utf-8";

std::string read_error_text(int error)
{
    if (error == ENOENT || error == ENOTDIR)
        return "Erro ao ler arquivo: arquivo não encontrado";
    if (error == EISDIR)
        return "Erro ao ler arquivo: o caminho é uma pasta";
    if (error == EACCES || error == EPERM)
        return "Erro ao ler arquivo: permissão negada";
    return "Erro ao ler arquivo: " + std::string(std::strerror(error));
}

Response text_response(int status, std::string body)
{
    Response response;
    response.status = status;
    response.content_type = std::string(TEXT_PLAIN);
    response.headers = {
        { "Content-Type", response.content_type },
        { "Content-Length", std::to_string(body.size()) },
        { "Access-Control-Allow-Origin", "*" },
    };
    response.body = std::move(body);
    return response;
}

struct ByteRange {
    uint64_t start;
    uint64_t length;
};

enum class RangeKind {
    Whole,         // no Range, or one we ignore because it is malformed
    Partial,
    Unsatisfiable,
};

struct RangeRequest {
    RangeKind kind { RangeKind::Whole };
    ByteRange range { 0, 0 };
};

// Accepts digits only, and all of them: +5, 5x and a number that does not fit 64 bits give
// nullopt, which parse_range treats as a malformed header.
std::optional<uint64_t> parse_number(std::string_view digits)
{
    if (digits.empty())
        return std::nullopt;
    uint64_t value = 0;
    auto [end, ec] = std::from_chars(digits.data(), digits.data() + digits.size(), value);
    if (ec != std::errc() || end != digits.data() + digits.size())
        return std::nullopt;
    return value;
}

// Only the first range of a list is served; media players ask for one at a time.
RangeRequest parse_range(std::string_view header, uint64_t size)
{
    header = util::trim_blanks(header);
    constexpr std::string_view UNIT = "bytes=";
    if (header.size() < UNIT.size())
        return {};
    for (size_t i = 0; i < UNIT.size(); ++i)
        if (std::tolower(static_cast<unsigned char>(header[i])) != UNIT[i])
            return {};
    auto range_text = util::trim_blanks(header.substr(UNIT.size()));
    range_text = util::trim_blanks(range_text.substr(0, range_text.find(',')));
    auto dash = range_text.find('-');
    if (dash == std::string_view::npos)
        return {};
    auto first = util::trim_blanks(range_text.substr(0, dash));
    auto last = util::trim_blanks(range_text.substr(dash + 1));

    // No first number means a suffix, the last N bytes. With size 2000, bytes=-500 gives start
    // 1500 and length 500; bytes=-5000 is cut to all 2000 bytes and stays Partial.
    if (first.empty()) {
        auto suffix = parse_number(last);
        if (!suffix)
            return {};
        if (*suffix == 0 || size == 0)
            return { RangeKind::Unsatisfiable, {} };
        uint64_t length = std::min(*suffix, size);
        return { RangeKind::Partial, { size - length, length } };
    }
    auto start = parse_number(first);
    if (!start)
        return {};
    std::optional<uint64_t> end;
    if (!last.empty()) {
        end = parse_number(last);
        if (!end || *end < *start)
            return {};
    }
    // Also catches an empty file, since 0 >= 0, and so keeps size - 1 below from wrapping round.
    if (*start >= size)
        return { RangeKind::Unsatisfiable, {} };
    // The end in the header is inclusive, hence the + 1: bytes=100-199 is 100 bytes. With size
    // 150, stop is cut to 149 and the length is 50.
    uint64_t stop = end ? std::min(*end, size - 1) : size - 1;
    return { RangeKind::Partial, { *start, stop - *start + 1 } };
}

// Both arguments must be canonical; a root that still contains a symbolic link would not match a
// resolved path beneath it.
bool in_scope(const std::filesystem::path& canonical_path, const AppPaths& canonical_paths)
{
    for (auto pattern : SCOPE)
        if (permissions::path_matches(pattern, canonical_path, canonical_paths))
            return true;
    return false;
}

// pread at offset 0 leaves the descriptor's position alone. A read error yields an empty sample,
// so the type is then decided without any content.
std::string sniff_sample(int fd)
{
    std::string sample(512, '\0');
    ssize_t got = ::pread(fd, sample.data(), sample.size(), 0);
    sample.resize(got > 0 ? static_cast<size_t>(got) : 0);
    return sample;
}

}

FileStream::FileStream(int fd, std::filesystem::path path, uint64_t offset, uint64_t length)
    : m_fd(fd)
    , m_path(std::move(path))
    , m_offset(offset)
    , m_remaining(length)
{
}

// The source is left with descriptor -1 and nothing remaining, so its destructor closes nothing
// and a read on it returns 0 bytes.
FileStream::FileStream(FileStream&& other) noexcept
    : m_fd(std::exchange(other.m_fd, -1))
    , m_path(std::move(other.m_path))
    , m_offset(other.m_offset)
    , m_remaining(std::exchange(other.m_remaining, 0))
{
}

FileStream& FileStream::operator=(FileStream&& other) noexcept
{
    if (this != &other) {
        if (m_fd >= 0)
            ::close(m_fd);
        m_fd = std::exchange(other.m_fd, -1);
        m_path = std::move(other.m_path);
        m_offset = other.m_offset;
        m_remaining = std::exchange(other.m_remaining, 0);
    }
    return *this;
}

FileStream::~FileStream()
{
    if (m_fd >= 0)
        ::close(m_fd);
}

Result<FileStream> FileStream::open(const std::filesystem::path& path, uint64_t offset, uint64_t length)
{
    // O_NONBLOCK: opening a FIFO must not wait for a writer; callers accept
    // only regular files, on which the flag changes nothing.
    int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK);
    if (fd < 0)
        return make_error(read_error_text(errno));
    return FileStream(fd, path, offset, length);
}

Result<size_t> FileStream::read(std::span<char> buffer)
{
    if (m_remaining == 0 || buffer.empty())
        return size_t { 0 };
    // Capped at the rest of the range, so bytes after a partial range are not handed out. A short
    // read is fine: the offset moves by what was read and the next call goes on from there.
    size_t want = static_cast<size_t>(std::min<uint64_t>(buffer.size(), m_remaining));
    ssize_t got;
    do
        got = ::pread(m_fd, buffer.data(), want, static_cast<off_t>(m_offset));
    while (got < 0 && errno == EINTR);
    if (got < 0)
        return make_error(read_error_text(errno));
    if (got == 0) // the file shrank under us: end the range early rather than spin
        m_remaining = 0;
    m_offset += static_cast<uint64_t>(got);
    m_remaining -= std::min<uint64_t>(m_remaining, static_cast<uint64_t>(got));
    return static_cast<size_t>(got);
}

Result<std::string> FileStream::read_all()
{
    std::string out;
    std::string chunk(64 * 1024, '\0');
    while (m_remaining > 0) {
        auto got = TRY(read(chunk));
        if (got == 0)
            break;
        out.append(chunk.data(), got);
    }
    return out;
}

std::string_view Response::header(std::string_view name) const
{
    // The lengths are compared first because strncasecmp over key.size() characters would
    // otherwise accept a longer name that starts with key. The result points into headers and is
    // valid only as long as they are.
    for (const auto& [key, value] : headers)
        if (key.size() == name.size() && strncasecmp(key.data(), name.data(), key.size()) == 0)
            return value;
    return {};
}

std::optional<std::filesystem::path> decode_path(std::string_view uri_path)
{
    std::string decoded;
    decoded.reserve(uri_path.size());
    for (size_t i = 0; i < uri_path.size(); ++i) {
        char c = uri_path[i];
        if (c == '%') {
            // Both hex digits must exist: in /a%2 the % is at 2 and the length is 4, so 4 >= 4
            // refuses it.
            if (i + 2 >= uri_path.size())
                return std::nullopt;
            int hi = util::hex_value(uri_path[i + 1]), lo = util::hex_value(uri_path[i + 2]);
            if (hi < 0 || lo < 0)
                return std::nullopt;
            c = static_cast<char>(hi * 16 + lo);
            i += 2;
        }
        // Tested after decoding so that %00 is caught too; the C file calls would end the path
        // there, and the path opened would differ from the one checked.
        if (c == '\0')
            return std::nullopt;
        decoded += c;
    }
    if (decoded.empty() || decoded.front() != '/')
        return std::nullopt;
    return std::filesystem::path(decoded);
}

// Produces text that decode_path reads back. Components are encoded one by one so that the
// separators stay plain: /my dir/a%b becomes /my%20dir/a%25b. A trailing slash is dropped, and the
// root gives a single slash.
std::string encode_path(const std::filesystem::path& absolute_path)
{
    static constexpr char HEX[] = "0123456789ABCDEF";
    std::string out;
    for (const auto& component : absolute_path.relative_path()) {
        auto text = component.string();
        if (text.empty())
            continue;
        out += '/';
        for (unsigned char c : text) {
            bool unreserved = std::isalnum(c) || std::strchr("-_.!~*'()", c) != nullptr;
            // strchr also finds the terminating zero of its list, so a zero byte has to be
            // excluded by hand.
            if (unreserved && c != '\0') {
                out += static_cast<char>(c);
            } else {
                out += '%';
                out += HEX[c >> 4];
                out += HEX[c & 0xF];
            }
        }
    }
    return out.empty() ? "/" : out;
}

Response handle(std::string_view uri_path, std::optional<std::string_view> range, const AppPaths& paths)
{
    auto decoded = decode_path(uri_path);
    if (!decoded)
        return text_response(403, "forbidden path: " + std::string(uri_path));

    // The scope is decided on the canonical path: ".." and symbolic links are
    // resolved first, so neither can lead out of the data directory.
    std::error_code ec;
    auto canonical = std::filesystem::weakly_canonical(*decoded, ec);
    if (ec || !in_scope(canonical, paths.canonical()))
        return text_response(403, "forbidden path: " + decoded->string());

    int fd = ::open(canonical.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK);
    if (fd < 0) {
        int error = errno;
        if (error == EACCES || error == EPERM)
            return text_response(403, "forbidden path: " + decoded->string());
        return text_response(404, "arquivo não encontrado: " + decoded->string());
    }
    // Wrapped at once so that each return below closes fd; the real offset and length are set at
    // the end.
    FileStream stream(fd, canonical, 0, 0);
    struct stat info {};
    // fstat looks at the opened file itself, so type and size cannot belong to another file put at
    // the path meanwhile. Folders, FIFOs and devices answer 404.
    if (::fstat(fd, &info) != 0 || !S_ISREG(info.st_mode))
        return text_response(404, "arquivo não encontrado: " + decoded->string());
    auto size = static_cast<uint64_t>(info.st_size);

    Response response;
    // The sample comes from the start of the file whatever range was asked for, so a later part is
    // not typed by its own bytes.
    response.content_type = std::string(config::content_type_for(canonical.filename().string(), sniff_sample(fd)));
    auto request = range ? parse_range(*range, size) : RangeRequest {};
    if (request.kind == RangeKind::Unsatisfiable) {
        auto refused = text_response(416, "intervalo não satisfatível");
        refused.headers.emplace_back("Content-Range", "bytes */" + std::to_string(size));
        refused.headers.emplace_back("Accept-Ranges", "bytes");
        return refused;
    }
    ByteRange served = request.kind == RangeKind::Partial ? request.range : ByteRange { 0, size };
    response.status = request.kind == RangeKind::Partial ? 206 : 200;
    response.headers = {
        { "Content-Type", response.content_type },
        { "Content-Length", std::to_string(served.length) },
        { "Accept-Ranges", "bytes" },
        { "Access-Control-Allow-Origin", "*" },
    };
    // The end is inclusive here as well: start 1500 and length 500 of 2000 give bytes
    // 1500-1999/2000. parse_range gives a Partial at least one byte, so the - 1 cannot fall below
    // the start.
    if (response.status == 206)
        response.headers.emplace_back("Content-Range",
            "bytes " + std::to_string(served.start) + "-" + std::to_string(served.start + served.length - 1) + "/"
                + std::to_string(size));
    stream.m_offset = served.start;
    stream.m_remaining = served.length;
    response.file = std::move(stream);
    return response;
}

Result<std::string> read_file_for_page(std::string_view path, std::string_view window_label,
    permissions::Origin origin, const AppPaths& paths)
{
    constexpr std::string_view KEY = "plugin:fs|read_file";
    TRY_VOID(permissions::authorize(KEY, window_label, origin));

    std::filesystem::path requested(path);
    std::error_code ec;
    // A relative path is refused, not resolved, since weakly_canonical would read it against the
    // process's working directory.
    auto canonical = requested.is_absolute() ? std::filesystem::weakly_canonical(requested, ec) : std::filesystem::path {};
    if (!requested.is_absolute() || ec || !permissions::check_fs_path(KEY, window_label, canonical, paths.canonical()))
        return make_error("forbidden path: " + std::string(path));

    auto stream = TRY(FileStream::open(canonical, 0, 0));
    struct stat info {};
    if (::fstat(stream.m_fd, &info) != 0)
        return make_error(read_error_text(errno));
    // Opening a folder read-only succeeds, so the folder message has to be produced here and not
    // by open().
    if (S_ISDIR(info.st_mode))
        return make_error(read_error_text(EISDIR));
    if (!S_ISREG(info.st_mode))
        return make_error("Erro ao ler arquivo: não é um arquivo comum");
    // Fixes the amount to the size seen now; bytes appended later are not read.
    stream.m_remaining = static_cast<uint64_t>(info.st_size);
    return stream.read_all();
}

}
