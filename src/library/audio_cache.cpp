/*
 * Keeps a local copy of song audio under a name hashed from its address and answers later requests
 * from that copy. A lookup turns the address into a path in the cache folder and tests the file
 * there. A download makes the same test first, then streams the body into a PartFile and gives it
 * the final name only after its length is checked; an earlier return destroys the PartFile and its
 * file with it. The state shared in memory is a mutex-guarded set of folders already swept for
 * leftovers.
 */
#include "library/audio_cache.hpp"

#include "util/crash_point.hpp"
#include "util/synced_rename.hpp"
#include "util/unique_file.hpp"
#include "util/unicode.hpp"

#include <openssl/evp.h>

#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <mutex>
#include <set>
#include <sys/stat.h>
#include <unistd.h>

namespace library::audio_cache {

namespace fs = std::filesystem;

namespace {

// Writes two lower-case digits per byte, high half first, so the byte 0xA7 becomes "a7".
std::string sha256_hex(std::string_view data)
{
    unsigned char digest[EVP_MAX_MD_SIZE];
    unsigned int length = 0;
    EVP_Digest(data.data(), data.size(), digest, &length, EVP_sha256(), nullptr);
    static constexpr char HEX[] = "0123456789abcdef";
    std::string out;
    out.reserve(length * 2);
    for (unsigned int i = 0; i < length; ++i) {
        out += HEX[digest[i] >> 4];
        out += HEX[digest[i] & 0x0F];
    }
    return out;
}

std::string errno_text(int error)
{
    return std::strerror(error);
}

// Whether an entry under the cache name holds a recording: anything that
// exists there (links followed), except an empty file.
bool holds_recording(const fs::path& path)
{
    struct stat info {};
    // A missing file and a dangling link both fail here and count as no recording.
    if (::stat(path.c_str(), &info) != 0)
        return false;
    // An empty regular file counts as absent, so the next request downloads again instead of
    // serving silence.
    return !(S_ISREG(info.st_mode) && info.st_size == 0);
}

constexpr const char* PART_PREFIX = ".part-";
constexpr const char* SAVE_FAILED = "Erro ao salvar áudio em cache";
// Older than any download still running can be: the time-out is 90 s.
constexpr auto STALE_PART_AGE = std::chrono::hours(24);

// Removes the temporary files that downloads cut short by a crash or a power
// failure left behind (a running download removes its own), those older than
// min_age. Failures are ignored: the next start tries again.
void remove_stale_parts(const fs::path& folder, fs::file_time_type::duration min_age = STALE_PART_AGE)
{
    std::error_code ec;
    auto now = fs::file_time_type::clock::now();
    // A missing or unreadable folder sets ec, which ends the loop before its first pass.
    for (fs::directory_iterator it(folder, ec), end; !ec && it != end; it.increment(ec)) {
        if (!it->path().filename().native().starts_with(PART_PREFIX))
            continue;
        // Each entry has its own error code, so one file that cannot be examined does not end the
        // sweep through ec.
        std::error_code entry_ec;
        // symlink_status looks at the entry itself, so a link or a folder that bears the prefix is
        // left alone.
        if (it->symlink_status(entry_ec).type() != fs::file_type::regular)
            continue;
        auto written = it->last_write_time(entry_ec);
        // A file whose time cannot be read is kept. With the default age, a part written 23 hours
        // ago stays and one written 25 hours ago goes.
        if (entry_ec || now - written < min_age)
            continue;
        fs::remove(it->path(), entry_ec);
    }
}

// The sweep runs the first time a process opens a folder; every later lookup
// stays a single file-system check.
void remove_stale_parts_once(const fs::path& folder)
{
    static std::mutex mutex;
    static std::set<fs::path> swept;
    {
        // The lock covers only the set. The sweep runs after it is released, so other threads need
        // not wait for the disk; their running downloads are spared by the age rule.
        std::lock_guard lock(mutex);
        // The folder is recorded before its sweep, so a sweep that fails is not repeated in this
        // process. Paths are compared as written, not resolved.
        if (!swept.insert(folder).second)
            return;
    }
    remove_stale_parts(folder);
}

// The temporary file a download streams into; removed unless kept.
class PartFile {
public:
    static Result<PartFile> create(const fs::path& folder, std::string_view final_name)
    {
        // The first 16 characters of the final name are the hash digits, so the prefix reads
        // ".part-", 16 digits, "-". It is also what the sweep looks for.
        auto created = util::create_unique_file(folder / (PART_PREFIX + std::string(final_name.substr(0, 16)) + "-"));
        if (created)
            return PartFile(std::move(created->path), created->fd.release());
        if (created.error() == EEXIST)
            return make_error("não foi possível criar um arquivo temporário único");
        return make_error(errno_text(created.error()));
    }

    // The source is left with no descriptor and marked as kept, so its destructor neither closes
    // the descriptor nor deletes the file that the new object now owns.
    PartFile(PartFile&& other) noexcept
        : m_path(std::move(other.m_path))
        , m_fd(std::exchange(other.m_fd, -1))
        , m_kept(std::exchange(other.m_kept, true))
    {
    }
    PartFile& operator=(PartFile&&) = delete;
    ~PartFile()
    {
        if (m_fd >= 0)
            ::close(m_fd);
        // This is the clean-up for each failed download: callers just return, and the partial file
        // goes.
        if (!m_kept) {
            std::error_code ignored;
            fs::remove(m_path, ignored);
        }
    }

    VoidResult write(std::string_view chunk)
    {
        // One write may take only part of the chunk: if 600 of 1000 bytes are taken, the loop goes
        // on with the last 400.
        while (!chunk.empty()) {
            ssize_t n = ::write(m_fd, chunk.data(), chunk.size());
            // A signal may interrupt the call before anything is written, so EINTR repeats it with
            // the same bytes.
            if (n < 0) {
                if (errno == EINTR)
                    continue;
                return make_error(errno_text(errno));
            }
            chunk.remove_prefix(static_cast<size_t>(n));
        }
        return {};
    }

    // Flushes to disk, closes and moves the file to its final name, then
    // flushes the folder so the name survives a power cut. A name that could
    // not be flushed goes with the file: the answer is a failure, and the next
    // request downloads again.
    VoidResult commit(const fs::path& final_path)
    {
        // The contents must reach the disk before the rename; otherwise a power cut could leave
        // the final name on an incomplete file that later lookups would accept.
        if (::fsync(m_fd) != 0)
            return error_with(SAVE_FAILED, errno_text(errno));
        // The descriptor is given up before close, so the destructor does not close it again even
        // when close reports an error.
        int fd = std::exchange(m_fd, -1);
        if (::close(fd) != 0)
            return error_with(SAVE_FAILED, errno_text(errno));
        auto renamed = util::rename_synced(m_path, final_path);
        // Only a failure of the rename step leaves the file under its temporary name, where the
        // destructor still removes it.
        if (!renamed && renamed.error().step == util::RenameStep::Rename)
            return error_with(SAVE_FAILED, errno_text(renamed.error().code));
        // From here on the temporary name no longer exists, so the destructor has nothing to
        // remove.
        m_kept = true;
        if (!renamed) {
            ::unlink(final_path.c_str());
            return error_with("Erro ao gravar diretório de cache de áudio", errno_text(renamed.error().code));
        }
        return {};
    }

private:
    PartFile(fs::path path, int fd)
        : m_path(std::move(path))
        , m_fd(fd)
    {
    }

    fs::path m_path;
    int m_fd { -1 };
    bool m_kept { false };
};

}

std::optional<std::string> extension_of(std::string_view url)
{
    // The last non-empty segment that is not ".".
    std::string_view name;
    size_t end = url.size();
    while (end > 0) {
        size_t slash = url.rfind('/', end - 1);
        size_t start = slash == std::string_view::npos ? 0 : slash + 1;
        std::string_view segment = url.substr(start, end - start);
        if (!segment.empty() && segment != ".") {
            name = segment;
            break;
        }
        if (slash == std::string_view::npos)
            break;
        end = slash;
    }
    if (name.empty() || name == "..")
        return std::nullopt;
    // A leading dot does not start an extension, so ".mp3" yields nullopt, while "song." yields an
    // empty extension.
    size_t dot = name.rfind('.');
    if (dot == std::string_view::npos || dot == 0)
        return std::nullopt;
    std::string_view extension = name.substr(dot + 1);
    // A query string is not part of the extension: "mp3?id=7" becomes "mp3".
    if (auto question = extension.find('?'); question != std::string_view::npos)
        extension = extension.substr(0, question);
    return std::string(extension);
}

std::string cache_file_name(std::string_view url)
{
    auto extension = extension_of(url);
    // The hash covers the whole address, query included, so two addresses that differ only in the
    // query get separate files.
    return sha256_hex(url).substr(0, 16) + "." + (extension ? *extension : std::string("mp3"));
}

Result<fs::path> get_audio_cache_dir(const fs::path& app_dir)
{
    fs::path folder = app_dir / "audio_cache";
    std::error_code ec;
    // When the check itself fails, exists returns false and creation is tried, whose error is then
    // the one reported.
    if (!fs::exists(folder, ec)) {
        if (auto created = util::create_folders_synced(folder); !created)
            return error_with("Erro ao criar diretório de cache de áudio", created.error().message());
    }
    remove_stale_parts_once(folder);
    return folder;
}

void remove_interrupted_downloads(const fs::path& app_dir)
{
    // No download is running yet at start-up, so the minimum age can be zero. The folder is not
    // created here.
    remove_stale_parts(app_dir / "audio_cache", fs::file_time_type::duration::zero());
}

Result<fs::path> get_cache_path(const fs::path& app_dir, std::string_view url)
{
    auto folder = TRY(get_audio_cache_dir(app_dir));
    return folder / cache_file_name(url);
}

std::string path_text(const fs::path& path)
{
    return util::unicode::sanitize_utf8(path.native());
}

Result<std::optional<std::string>> get_cached_audio_path(const fs::path& app_dir, std::string_view url)
{
    auto path = TRY(get_cache_path(app_dir, url));
    // Nothing is downloaded here, but get_cache_path may already have created the folder and swept
    // it.
    if (holds_recording(path))
        return std::optional<std::string>(path_text(path));
    return std::optional<std::string>();
}

Result<std::string> download_audio_with_timeout(
    net::HttpClient& client, const fs::path& app_dir, std::string_view url, std::chrono::milliseconds timeout)
{
    auto path = TRY(get_cache_path(app_dir, url));
    if (holds_recording(path))
        return path_text(path);
    auto folder = TRY(get_audio_cache_dir(app_dir));

    // The temporary file lies in the cache folder itself, so the final rename stays within one
    // directory.
    auto part = PartFile::create(folder, path.filename().native());
    if (!part)
        return error_with(SAVE_FAILED, part.error());

    // A failure to write the temporary file is a saving failure, not a reading one.
    std::optional<std::string> write_error;
    net::BodySink sink = [&](std::string_view chunk) -> VoidResult {
        auto written = part->write(chunk);
        if (!written) {
            // The text is kept here as well because the error returned to the client comes back as
            // a failure of the Body stage, like a broken transfer.
            write_error = written.error();
            return make_error(written.error());
        }
        util::reach(util::CrashPoint::AudioHalfWritten);
        return {};
    };

    net::Request request;
    request.url = std::string(url);
    request.timeout = timeout;
    request.max_body_bytes = MAX_AUDIO_BODY;
    auto head = client.fetch_to(request, sink);
    if (!head) {
        const auto& failure = head.error();
        switch (failure.stage) {
        case net::FailureStage::Send:
            return error_with("Erro ao baixar áudio", failure.message);
        case net::FailureStage::Status:
            return make_error("Download retornou status " + net::status_text(failure.status));
        case net::FailureStage::Body:
            if (write_error)
                return error_with(SAVE_FAILED, *write_error);
            return error_with("Erro ao ler bytes do áudio", failure.message);
        }
    }
    // A connection that closes early can look like a normal end. If 1000 bytes were announced and
    // 600 arrived, the file is dropped; without an announced length this check is skipped.
    if (head->content_length && *head->content_length != head->body_bytes)
        return error_with("Erro ao ler bytes do áudio",
            "recebidos " + std::to_string(head->body_bytes) + " de " + std::to_string(*head->content_length) + " bytes");
    // An empty file would fail holds_recording on the next lookup, so it is refused rather than
    // committed.
    if (head->body_bytes == 0)
        return error_with("Erro ao ler bytes do áudio", "o servidor enviou um arquivo vazio");

    util::reach(util::CrashPoint::AudioDownloaded);
    // This must stay the last step that can fail: once it succeeds, the recording is visible to
    // other lookups.
    TRY_VOID(part->commit(path));
    util::reach(util::CrashPoint::AudioCommitted);
    return path_text(path);
}

}
