/*
 * Turns the background named in a snapshot into an address phones can fetch, and reads image files
 * for them. rewrite maps the built-in names to fixed addresses and hands other text to serve_file,
 * which checks the file and registers its path under a derived id. file() gives that path back,
 * and read_image repeats the checks on the file it has opened, since the path may lead elsewhere
 * by then. The table of ids is bounded and guarded by one mutex; the file system is touched
 * outside that lock.
 */
#include "remote/backgrounds.hpp"

#include "remote/log.hpp"
#include "remote/password_hash.hpp"
#include "util/ascii.hpp"

#include <openssl/sha.h>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <array>
#include <cerrno>

namespace remote {

namespace {

constexpr std::string_view BUILTIN_PREFIX = "/backgrounds/";

// Closes the descriptor on every way out of read_image; the negative value of a failed open is
// left alone.
struct FdCloser {
    int fd;
    ~FdCloser()
    {
        if (fd >= 0)
            ::close(fd);
    }
};

}

std::optional<std::string_view> image_type(std::string_view extension)
{
    using util::equals_ignoring_ascii_case;
    if (equals_ignoring_ascii_case(extension, "png"))
        return "image/png";
    if (equals_ignoring_ascii_case(extension, "jpg") || equals_ignoring_ascii_case(extension, "jpeg"))
        return "image/jpeg";
    if (equals_ignoring_ascii_case(extension, "webp"))
        return "image/webp";
    if (equals_ignoring_ascii_case(extension, "gif"))
        return "image/gif";
    return std::nullopt;
}

bool is_builtin_background(std::string_view name)
{
    return name == "bg-song.png" || name == "bg-bible.png" || name == "bg-song-body.png";
}

// Compares text, so the caller must pass a path that is already canonical; only the directory is
// resolved here. A directory that cannot be resolved contains nothing, and the directory itself
// does not count as inside.
bool inside_dir(const std::filesystem::path& canonical_path, const std::filesystem::path& dir)
{
    std::error_code ec;
    auto root = std::filesystem::canonical(dir, ec);
    if (ec)
        return false;
    auto path_text = canonical_path.native();
    auto root_text = root.native();
    if (root_text.empty() || path_text.size() <= root_text.size())
        return false;
    // The closing slash makes the prefix end at a component: with root "/data", "/data/a.png"
    // matches and "/database/a.png" does not. A root of "/" already has it.
    if (root_text.back() != '/')
        root_text += '/';
    return path_text.compare(0, root_text.size(), root_text) == 0;
}

std::optional<std::string> read_image(const std::filesystem::path& path, const std::filesystem::path& data_dir)
{
    // O_CLOEXEC keeps the descriptor out of programs this process starts, and O_NOCTTY keeps a
    // terminal from becoming the controlling one before the type check refuses it.
    FdCloser file { ::open(path.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC | O_NOCTTY) };
    if (file.fd < 0)
        return std::nullopt;
    struct stat info {};
    if (::fstat(file.fd, &info) != 0 || !S_ISREG(info.st_mode))
        return std::nullopt;
    // The file actually opened, whatever links led to it, must lie in the data
    // directory: a link swapped in after the snapshot cannot reach elsewhere.
    std::error_code ec;
    auto real = std::filesystem::read_symlink("/proc/self/fd/" + std::to_string(file.fd), ec);
    if (ec || !inside_dir(real, data_dir))
        return std::nullopt;
    std::string bytes;
    // One byte beyond the limit tells a file of exactly 8388608 bytes, which is accepted, from a
    // longer one, which fills 8388609 and is refused. The size from fstat is not relied on, as the
    // file may grow while it is read.
    constexpr size_t READ_LIMIT = BACKGROUND_SIZE_LIMIT + 1;
    bytes.resize(READ_LIMIT);
    size_t filled = 0;
    // A read may return fewer bytes than asked for, so the loop goes on until end of file or a
    // full buffer; an interrupted read is repeated.
    while (filled < READ_LIMIT) {
        ssize_t got = ::read(file.fd, bytes.data() + filled, READ_LIMIT - filled);
        if (got < 0 && errno == EINTR)
            continue;
        if (got < 0)
            return std::nullopt;
        if (got == 0)
            break;
        filled += static_cast<size_t>(got);
    }
    if (filled > BACKGROUND_SIZE_LIMIT)
        return std::nullopt;
    bytes.resize(filled);
    return bytes;
}

Backgrounds::Backgrounds(std::filesystem::path data_dir)
    : m_data_dir(std::move(data_dir))
{
}

void Backgrounds::rewrite(protocol::Json& snapshot)
{
    if (!snapshot.is_object())
        return;
    auto slide = snapshot.find("slide");
    if (slide == snapshot.end() || !slide->is_object())
        return;
    auto background = slide->find("background");
    if (background == slide->end())
        return;
    // An empty or non-string value becomes null without a log line, while a missing member stays
    // missing.
    if (!background->is_string() || background->get_ref<const std::string&>().empty()) {
        *background = nullptr;
        return;
    }
    const auto& text = background->get_ref<const std::string&>();
    std::optional<std::string> address;
    // Text under the built-in prefix is not tried as a file: an unknown name there leaves the
    // address empty and ends as null.
    if (text.size() >= BUILTIN_PREFIX.size() && text.starts_with(BUILTIN_PREFIX)) {
        auto name = std::string_view(text).substr(BUILTIN_PREFIX.size());
        if (is_builtin_background(name))
            address = "/bg/builtin/" + std::string(name);
    } else {
        address = serve_file(text);
    }
    if (!address) {
        // The text is a reference into the snapshot, so it has to be logged before the value is
        // overwritten.
        log("background not served to phones: " + printable(text));
        *background = nullptr;
        return;
    }
    *background = std::move(*address);
}

std::optional<std::string> Backgrounds::serve_file(const std::string& text)
{
    std::filesystem::path path(text);
    auto extension = path.extension().string();
    // The extension includes its dot, so "photo." yields "." and is refused by the length test
    // before the dot is cut off.
    if (extension.size() < 2 || !image_type(std::string_view(extension).substr(1)))
        return std::nullopt;
    // A relative path would depend on the working directory of the process.
    if (!path.is_absolute())
        return std::nullopt;
    struct stat info {};
    if (::stat(path.c_str(), &info) != 0 || !S_ISREG(info.st_mode)
        || static_cast<uint64_t>(info.st_size) > BACKGROUND_SIZE_LIMIT)
        return std::nullopt;
    std::error_code ec;
    auto canonical = std::filesystem::canonical(path, ec);
    if (ec || !inside_dir(canonical, m_data_dir))
        return std::nullopt;

    // Seconds and nanoseconds are joined into one number: 5 s and 7 ns give 5000000007. Times
    // before 1970 count as 0.
    int64_t mtime_ns = static_cast<int64_t>(info.st_mtim.tv_sec) * 1000000000 + info.st_mtim.tv_nsec;
    if (info.st_mtim.tv_sec < 0 || mtime_ns < 0)
        mtime_ns = 0;
    // Text, size and modification time together form the id, so an edited file gets a new address
    // while an unchanged one keeps its own. Two spellings of the same path get separate ids. The
    // id uses the first 8 of the 32 digest bytes.
    std::string material = text + "|" + std::to_string(info.st_size) + "|" + std::to_string(mtime_ns);
    std::array<uint8_t, SHA256_DIGEST_LENGTH> digest {};
    SHA256(reinterpret_cast<const unsigned char*>(material.data()), material.size(), digest.data());
    std::string id = to_hex(std::span<const uint8_t>(digest.data(), 8));

    std::lock_guard lock(m_mutex);
    // m_order and m_files hold the same ids. Naming a known id again does not move it in m_order,
    // so with 64 entries a new id pushes out the one registered first, even if it was named a
    // moment ago.
    if (auto it = m_files.find(id); it != m_files.end()) {
        it->second = path;
    } else {
        if (m_order.size() >= CAPACITY) {
            m_files.erase(m_order.front());
            m_order.pop_front();
        }
        m_order.push_back(id);
        m_files.emplace(id, path);
    }
    return "/bg/file/" + id;
}

std::optional<std::filesystem::path> Backgrounds::file(std::string_view id) const
{
    std::lock_guard lock(m_mutex);
    auto it = m_files.find(id);
    if (it == m_files.end())
        return std::nullopt;
    // The path is copied under the lock, so it stays valid when another thread drops the entry.
    return it->second;
}

}
