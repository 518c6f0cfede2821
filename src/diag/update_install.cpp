#include "diag/update_install.hpp"

#include "diag/channel.hpp"
#include "diag/minisign.hpp"
#include "diag/semver.hpp"
#include "diag/webhook.hpp"
#include "util/paths.hpp"
#include "util/synced_rename.hpp"
#include "util/unique_fd.hpp"
#include "util/unicode.hpp"

#include <fcntl.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <utility>

namespace diag::updater {

namespace fs = std::filesystem;

namespace {

std::atomic<bool> g_installing { false };

std::string system_text(int error)
{
    return std::error_code(error, std::generic_category()).message();
}

// A fresh client per transfer, with libcurl's defaults and the update bounds.
net::Request transfer_request(const std::string& url, const TransferLimits& limits)
{
    net::Request request;
    request.url = url;
    request.timeout = std::nullopt;
    request.connect_timeout = limits.connect_timeout;
    request.low_speed = limits.stall;
    request.max_body_bytes = UINT64_MAX;
    // The signature vouches for the bytes, not for which signed version is
    // served: a redirect must not hand the choice to a plain-text hop.
    request.redirects = net::RedirectScope::NoDowngrade;
    request.trusted_roots = limits.trusted_roots;
    return request;
}

// The offset of the first byte that does not start a valid UTF-8 sequence.
std::optional<size_t> first_invalid_utf8(std::string_view text)
{
    size_t pos = 0;
    while (pos < text.size()) {
        size_t start = pos;
        char32_t cp = util::unicode::next_code_point(text, pos);
        // An invalid byte decodes as U+FFFD one byte long.
        if (cp == 0xFFFD && pos - start == 1)
            return start;
    }
    return std::nullopt;
}

std::string latin1_to_utf8(std::string_view bytes)
{
    std::string out;
    for (char c : bytes)
        util::unicode::append_utf8(out, static_cast<unsigned char>(c));
    return out;
}

std::string utf16_to_utf8(std::string_view bytes, bool little_endian)
{
    std::string out;
    size_t i = 0;
    auto unit = [&](size_t at) -> char32_t {
        auto a = static_cast<unsigned char>(bytes[at]);
        auto b = static_cast<unsigned char>(bytes[at + 1]);
        return little_endian ? (a | (b << 8)) : ((a << 8) | b);
    };
    while (i + 1 < bytes.size()) {
        char32_t first = unit(i);
        i += 2;
        if (first >= 0xD800 && first <= 0xDBFF && i + 1 < bytes.size()) {
            char32_t second = unit(i);
            if (second >= 0xDC00 && second <= 0xDFFF) {
                i += 2;
                util::unicode::append_utf8(out, 0x10000 + ((first - 0xD800) << 10) + (second - 0xDC00));
                continue;
            }
        }
        util::unicode::append_utf8(out, (first >= 0xD800 && first <= 0xDFFF) ? 0xFFFD : first);
    }
    if (i < bytes.size())
        util::unicode::append_utf8(out, 0xFFFD);
    return out;
}

// The charset parameter of a Content-Type value, lower-cased, if any.
std::string charset_of(const std::optional<std::string>& content_type)
{
    if (!content_type)
        return {};
    std::string lower;
    for (char c : *content_type)
        lower += static_cast<char>(c >= 'A' && c <= 'Z' ? c - 'A' + 'a' : c);
    auto at = lower.find("charset=");
    if (at == std::string::npos)
        return {};
    std::string value = lower.substr(at + 8);
    auto end = value.find_first_of("; \t");
    if (end != std::string::npos)
        value.resize(end);
    if (value.size() >= 2 && value.front() == '"' && value.back() == '"')
        value = value.substr(1, value.size() - 2);
    return value;
}

// A body as text: a byte-order mark decides (and is dropped), else the
// charset; unknown charsets read as UTF-8; malformed sequences become U+FFFD.
std::string decode_text(std::string_view body, const std::optional<std::string>& content_type)
{
    if (body.starts_with("\xEF\xBB\xBF"))
        return util::unicode::sanitize_utf8(body.substr(3));
    if (body.starts_with("\xFF\xFE"))
        return utf16_to_utf8(body.substr(2), true);
    if (body.starts_with("\xFE\xFF"))
        return utf16_to_utf8(body.substr(2), false);
    std::string charset = charset_of(content_type);
    if (charset == "utf-16le")
        return utf16_to_utf8(body, true);
    if (charset == "utf-16be" || charset == "utf-16")
        return utf16_to_utf8(body, false);
    if (charset == "iso-8859-1" || charset == "latin1" || charset == "windows-1252" || charset == "us-ascii")
        return latin1_to_utf8(body);
    return util::unicode::sanitize_utf8(body);
}

VoidResult write_all(int fd, std::string_view data)
{
    while (!data.empty()) {
        ssize_t n = ::write(fd, data.data(), data.size());
        if (n < 0 && errno == EINTR)
            continue;
        if (n < 0)
            return make_error(system_text(errno));
        if (n == 0)
            return make_error(system_text(EIO));
        data.remove_prefix(static_cast<size_t>(n));
    }
    return {};
}

void remove_quietly(const fs::path& path)
{
    std::error_code ignored;
    fs::remove(path, ignored);
}

std::string path_text(const fs::path& path)
{
    return util::unicode::sanitize_utf8(path.string());
}

std::error_code errno_code()
{
    return std::error_code(errno, std::generic_category());
}

// The backup where hard links fail: written beside the program, flushed, never
// replacing a file.
std::error_code copy_synced(const fs::path& from, const fs::path& to)
{
    util::UniqueFd in(::open(from.c_str(), O_RDONLY | O_CLOEXEC));
    struct stat info {};
    if (!in || ::fstat(in.get(), &info) != 0)
        return errno_code();
    util::UniqueFd out(::open(to.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, info.st_mode & 07777));
    if (!out)
        return errno_code();
    char buffer[64 * 1024];
    for (;;) {
        ssize_t n = ::read(in.get(), buffer, sizeof buffer);
        if (n < 0 && errno == EINTR)
            continue;
        if (n < 0)
            return errno_code();
        if (n == 0)
            break;
        for (ssize_t done = 0; done < n;) {
            ssize_t w = ::write(out.get(), buffer + done, static_cast<size_t>(n - done));
            if (w < 0 && errno == EINTR)
                continue;
            if (w <= 0)
                return w < 0 ? errno_code() : std::make_error_code(std::errc::io_error);
            done += w;
        }
    }
    if (::fsync(out.get()) != 0)
        return errno_code();
    if (::close(out.release()) != 0)
        return errno_code();
    return {};
}

// A size as the user reads it: whole mebibytes when it is some.
std::string size_text(uint64_t bytes)
{
    if (bytes >= net::MIB && bytes % net::MIB == 0)
        return std::to_string(bytes / net::MIB) + " MiB";
    return std::to_string(bytes) + " bytes";
}

struct ParsedSignature {
    minisign::PublicKey key;
    minisign::Signature signature;
};

// The key and signature texts read, with their error texts.
Result<ParsedSignature> parse_key_and_signature(std::string_view signature_text, std::string_view key_text)
{
    auto key_file = TRY(base64_to_string(key_text));
    auto key = minisign::parse_public_key(key_file);
    if (!key)
        return error_with("Chave publica invalida", key.error());
    auto signature_file = TRY(base64_to_string(signature_text));
    auto signature = minisign::parse_signature(signature_file);
    if (!signature)
        return error_with("Assinatura invalida", signature.error());
    return ParsedSignature { *key, *signature };
}

constexpr const char* SIGNATURE_MISMATCH = "Assinatura nao confere — artefato rejeitado";

std::unexpected<std::string> read_error(int error)
{
    return error_with("Erro ao ler arquivo baixado", system_text(error));
}

// The BLAKE2b-512 hash of a file, read a piece at a time.
Result<std::string> hash_file(int fd)
{
    auto hash = minisign::Prehash::start();
    if (!hash)
        return make_error(SIGNATURE_MISMATCH);
    std::string buffer(1024 * 1024, '\0');
    for (;;) {
        ssize_t n = ::read(fd, buffer.data(), buffer.size());
        if (n < 0 && errno == EINTR)
            continue;
        if (n < 0)
            return read_error(errno);
        if (n == 0)
            break;
        if (!hash->add(std::string_view(buffer.data(), static_cast<size_t>(n))))
            return make_error(SIGNATURE_MISMATCH);
    }
    auto digest = hash->finish();
    if (!digest)
        return make_error(SIGNATURE_MISMATCH);
    return *digest;
}

// A legacy signature covers the file itself, which OpenSSL's Ed25519 check
// takes in one piece: the file is mapped, so its pages come from the page cache
// as the check reads them instead of filling the process's own memory.
VoidResult verify_mapped(int fd, const ParsedSignature& parsed)
{
    struct stat info {};
    if (::fstat(fd, &info) != 0)
        return read_error(errno);
    const auto size = static_cast<size_t>(info.st_size);
    // An empty file cannot be mapped, and is its own whole message.
    void* mapped = size == 0 ? nullptr : ::mmap(nullptr, size, PROT_READ, MAP_PRIVATE, fd, 0);
    if (mapped == MAP_FAILED)
        return read_error(errno);
    const std::string_view message(static_cast<const char*>(mapped), size);
    const bool good = static_cast<bool>(minisign::verify_signed_message(parsed.key, parsed.signature, message));
    if (mapped)
        ::munmap(mapped, size);
    if (!good)
        return make_error(SIGNATURE_MISMATCH);
    return {};
}

}

nlohmann::ordered_json to_json(const DownloadProgress& progress)
{
    nlohmann::ordered_json out = nlohmann::ordered_json::object();
    out["downloaded"] = progress.downloaded;
    out["total"] = progress.total;
    return out;
}

FileOps FileOps::real()
{
    FileOps ops;
    ops.remove = [](const fs::path& path) {
        std::error_code ec;
        fs::remove(path, ec);
        return ec;
    };
    ops.rename = [](const fs::path& from, const fs::path& to) {
        std::error_code ec;
        fs::rename(from, to, ec);
        return ec;
    };
    ops.read_permissions = [](const fs::path& path, fs::perms& perms) {
        std::error_code ec;
        auto status = fs::status(path, ec);
        if (!ec)
            perms = status.permissions();
        return ec;
    };
    ops.set_permissions = [](const fs::path& path, fs::perms perms) {
        std::error_code ec;
        fs::permissions(path, perms, fs::perm_options::replace, ec);
        return ec;
    };
    ops.link = [](const fs::path& from, const fs::path& to) {
        std::error_code ec;
        fs::create_hard_link(from, to, ec);
        return ec;
    };
    ops.copy = copy_synced;
    ops.sync_directory = [](const fs::path& dir) -> std::error_code {
        if (auto synced = util::sync_folder(dir); !synced)
            return std::error_code(synced.error(), std::generic_category());
        return {};
    };
    return ops;
}

Result<std::string> base64_to_string(std::string_view text)
{
    auto bytes = minisign::decode_base64_strict(util::unicode::trim_whitespace(text));
    if (!bytes)
        return error_with("Erro ao decodificar base64", bytes.error());
    std::string decoded(bytes->begin(), bytes->end());
    if (auto bad = first_invalid_utf8(decoded))
        return error_with("base64 nao e UTF-8 valido", "sequência inválida na posição " + std::to_string(*bad));
    return decoded;
}

VoidResult verify_signature_with_key(std::string_view data, std::string_view signature_text, std::string_view key_text)
{
    auto parsed = TRY(parse_key_and_signature(signature_text, key_text));
    if (!minisign::verify(parsed.key, parsed.signature, data))
        return make_error(SIGNATURE_MISMATCH);
    return {};
}

VoidResult verify_file_with_key(const fs::path& file, std::string_view signature_text, std::string_view key_text)
{
    auto parsed = TRY(parse_key_and_signature(signature_text, key_text));
    util::UniqueFd fd(::open(file.c_str(), O_RDONLY | O_CLOEXEC));
    if (!fd)
        return read_error(errno);
    if (!parsed.signature.prehashed)
        return verify_mapped(fd.get(), parsed);
    auto digest = TRY(hash_file(fd.get()));
    if (!minisign::verify_signed_message(parsed.key, parsed.signature, digest))
        return make_error(SIGNATURE_MISMATCH);
    return {};
}

VoidResult check_replacement(const fs::path& file, const Replacement& replacement)
{
    auto found = TRY(read_appimage_file(file));
    if (!found.version)
        return make_error("Arquivo baixado não informa a versão do programa");
    auto offered = SemVer::parse(strip_leading_v(*found.version));
    if (!offered)
        return error_with("Versão do arquivo baixado inválida", offered.error());
    auto running = SemVer::parse(strip_leading_v(replacement.running_version));
    if (!running)
        return error_with("Versao local invalida", running.error());
    if (*offered > *running)
        return {};
    const auto chosen = replacement.chosen_channel;
    if (chosen && channel_of(*running) != *chosen && channel_of(*offered) == *chosen)
        return {};
    return make_error("Versão baixada (" + *found.version + ") não é mais nova que a versão em uso (" + replacement.running_version
        + ") — atualização recusada");
}

Result<std::string> fetch_signature(const std::string& url, const TransferLimits& limits)
{
    auto client = net::HttpClient::build_default();
    auto request = transfer_request(url, limits);
    request.max_body_bytes = SIGNATURE_MAX_BYTES;
    auto response = client.fetch(request);
    if (!response)
        return failure_text(response.error(), { "Erro ao baixar assinatura", "Download da assinatura falhou", "Erro ao ler assinatura" });
    return decode_text(response->body, response->header("Content-Type"));
}

Result<std::string> rename_swap_with_rollback(const AppImagePaths& paths, const FileOps& ops)
{
    std::error_code ec;
    if (fs::exists(fs::symlink_status(paths.backup, ec))) {
        if (auto failed = ops.remove(paths.backup)) {
            (void)ops.remove(paths.fresh);
            return error_with("Erro ao remover backup anterior", failed.message());
        }
    }
    // The new file takes the running file's mode before it takes its place:
    // executable, so the path never holds a program that cannot start, and
    // writable by its owner alone, whatever the umask or the old mode allowed,
    // since whoever may write the program runs their code as its user.
    fs::perms perms {};
    if (auto failed = ops.read_permissions(paths.current, perms)) {
        (void)ops.remove(paths.fresh);
        return error_with("Erro ao ler permissoes do AppImage", failed.message());
    }
    const auto kept = perms & (fs::perms::owner_all | fs::perms::group_read | fs::perms::group_exec | fs::perms::others_read | fs::perms::others_exec);
    const auto executable = kept | fs::perms::owner_exec | fs::perms::group_exec | fs::perms::others_exec;
    if (auto failed = ops.set_permissions(paths.fresh, executable)) {
        (void)ops.remove(paths.fresh);
        return error_with("Erro ao definir permissao de execucao", failed.message());
    }
    // The running file stays where it is: the backup is a second name of it,
    // or a copy where the file system has no hard links.
    if (ops.link(paths.current, paths.backup)) {
        if (auto failed = ops.copy(paths.current, paths.backup)) {
            (void)ops.remove(paths.backup);
            (void)ops.remove(paths.fresh);
            return error_with("Erro ao renomear arquivo atual para .bak", failed.message());
        }
    }
    // The one step that changes what the path holds, from the old file to the
    // new one at once.
    if (auto failed = ops.rename(paths.fresh, paths.current)) {
        (void)ops.remove(paths.backup);
        return error_with("Erro ao renomear .new para arquivo final", failed.message());
    }
    // Without it a power cut could bring back the old entry; either is a
    // whole program, so a failure is only told.
    if (auto failed = ops.sync_directory(paths.current.parent_path())) {
        std::fprintf(stderr, "[updater] Falha ao gravar a pasta do AppImage: %s\n", failed.message().c_str());
        std::fflush(stderr);
    }
    return path_text(paths.current);
}

Result<std::string> replace_appimage(const AppImagePaths& paths, const Replacement& replacement, const FileOps& ops)
{
    if (auto refused = check_replacement(paths.fresh, replacement); !refused) {
        remove_quietly(paths.fresh);
        return make_error(refused.error());
    }
    return rename_swap_with_rollback(paths, ops);
}

Result<std::string> download_verify_swap(const std::string& url, const SignatureSource& signature,
    const fs::path& staging, uint64_t minimum_size, std::string_view key_text, const FinishStep& finish,
    const DownloadObserver& observer, const TransferLimits& limits)
{
    std::error_code ec;
    if (fs::exists(fs::symlink_status(staging, ec))) {
        if (!fs::remove(staging, ec) && ec)
            return error_with("Erro ao remover arquivo temporario anterior", ec.message());
    }

    int fd = -1;
    DownloadProgress progress;
    std::optional<std::string> create_error;
    std::optional<std::string> write_error;
    const std::string too_large = "Arquivo de atualização maior que o limite de " + size_text(limits.max_bytes) + " — download recusado";
    bool over_limit = false;
    auto on_head = [&](const net::ResponseHead& head) -> VoidResult {
        // An announced length over the limit is refused before any byte is
        // written; an unannounced one is cut where it passes the limit.
        if (head.content_length && *head.content_length > limits.max_bytes) {
            over_limit = true;
            return make_error(too_large);
        }
        progress.total = head.content_length.value_or(0);
        // Created exclusively and never through a link: the folder may be
        // shared (the temporary directory), and a planted link must not make
        // the download overwrite another file. Only its owner reads it until
        // it is verified (the swap gives the program's mode).
        fd = ::open(staging.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600);
        if (fd < 0) {
            create_error = system_text(errno);
            return make_error(*create_error);
        }
        if (observer.started)
            observer.started(head.content_length);
        return {};
    };
    auto on_body = [&](std::string_view piece) -> VoidResult {
        if (piece.size() > limits.max_bytes - progress.downloaded) {
            over_limit = true;
            return make_error(too_large);
        }
        if (auto written = write_all(fd, piece); !written) {
            write_error = written.error();
            return make_error(*write_error);
        }
        progress.downloaded += piece.size();
        if (observer.progress)
            observer.progress(piece.size(), progress);
        return {};
    };

    auto client = net::HttpClient::build_default();
    auto head = client.fetch_to(transfer_request(url, limits), on_body, on_head);
    if (!head) {
        if (fd >= 0) {
            ::close(fd);
            remove_quietly(staging);
        }
        const net::Failure& failure = head.error();
        if (over_limit)
            return make_error(too_large);
        if (create_error)
            return error_with("Erro ao criar arquivo temporario", *create_error);
        if (write_error)
            return error_with("Erro ao escrever arquivo", *write_error);
        return failure_text(failure, { "Erro ao iniciar download", "Download falhou", "Erro durante download" });
    }
    if (fd < 0) {
        // No head reached the sink (cannot happen for a 2xx answer); nothing
        // was written.
        return error_with("Erro ao criar arquivo temporario", "resposta sem cabeçalho");
    }
    // On disk before anything relies on it: the swap may make it the program.
    if (::fsync(fd) != 0) {
        int saved = errno;
        ::close(fd);
        remove_quietly(staging);
        return error_with("Erro ao escrever arquivo", system_text(saved));
    }
    if (::close(fd) != 0) {
        int saved = errno;
        remove_quietly(staging);
        return error_with("Erro ao escrever arquivo", system_text(saved));
    }
    if (observer.finished)
        observer.finished();

    uint64_t size = 0;
    if (auto bytes = fs::file_size(staging, ec); !ec)
        size = bytes;
    if (size < minimum_size) {
        remove_quietly(staging);
        return make_error("Arquivo baixado muito pequeno (" + std::to_string(size) + " bytes) — possivel erro de download");
    }

    // A failed signature fetch leaves the complete file: the next attempt or
    // start removes it.
    auto signature_text = TRY(signature());

    if (auto verified = verify_file_with_key(staging, signature_text, key_text); !verified) {
        remove_quietly(staging);
        return make_error(verified.error());
    }
    return finish(staging);
}

Result<std::string> download_and_replace_appimage(const UpdateSource& source, const std::string& url, const std::string& signature_url,
    const std::optional<std::string>& appimage_env, const DownloadObserver& observer, const FileOps& ops)
{
    auto download_url = TRY(resolve_release_url(source.release_base, url));
    auto sig_url = TRY(resolve_release_url(source.release_base, signature_url));
    auto lock = InstallLock::try_acquire();
    if (!lock)
        return make_error(std::string(ANOTHER_INSTALL_RUNNING));
    auto paths = TRY(appimage_paths(appimage_env));
    return download_verify_swap(
        download_url, [&] { return fetch_signature(sig_url, source.limits); }, paths.fresh, APPIMAGE_MIN_BYTES,
        source.public_key, [&](const fs::path&) { return replace_appimage(paths, source.replacement, ops); }, observer, source.limits);
}

Result<std::string> download_dmg(const UpdateSource& source, const std::string& url, const std::string& signature_url,
    const fs::path& temp_dir, const DownloadObserver& observer)
{
    auto download_url = TRY(resolve_release_url(source.release_base, url));
    auto sig_url = TRY(resolve_release_url(source.release_base, signature_url));
    auto lock = InstallLock::try_acquire();
    if (!lock)
        return make_error(std::string(ANOTHER_INSTALL_RUNNING));
    return download_verify_swap(
        download_url, [&] { return fetch_signature(sig_url, source.limits); }, temp_dir / DMG_FILE_NAME, DMG_MIN_BYTES,
        source.public_key, [](const fs::path& staging) -> Result<std::string> { return path_text(staging); }, observer, source.limits);
}

std::optional<InstallLock> InstallLock::try_acquire()
{
    bool expected = false;
    if (!g_installing.compare_exchange_strong(expected, true))
        return std::nullopt;
    return InstallLock();
}

InstallLock::InstallLock(InstallLock&& other) noexcept
    : m_held(std::exchange(other.m_held, false))
{
}

InstallLock::~InstallLock()
{
    if (m_held)
        g_installing.store(false);
}

}
