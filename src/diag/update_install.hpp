#pragma once

#include "config/build_settings.hpp"
#include "diag/appimage.hpp"
#include "diag/channel.hpp"
#include "net/http_client.hpp"
#include "util/result.hpp"

#include <nlohmann/json.hpp>

#include <chrono>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <system_error>

// Installing an update: the streamed download of an artefact, its detached
// minisign signature, and the swap of the running AppImage: the previous file
// kept as ".bak", then one rename of ".new" over the program's path, so the
// path never lacks a program. Shared by the beta channel's commands and the shell's
// stable-channel updater. Any thread; the calls block until done.
namespace diag::updater {

inline constexpr uint64_t APPIMAGE_MIN_BYTES = 1048576;
inline constexpr uint64_t DMG_MIN_BYTES = 1024;
// The largest download accepted: refused before it is written past this.
inline constexpr uint64_t UPDATE_MAX_BYTES = uint64_t(1) << 30;
// A signature file is a few hundred bytes.
inline constexpr uint64_t SIGNATURE_MAX_BYTES = 64 * 1024;
inline constexpr std::string_view DMG_FILE_NAME = "ruzeze-update.dmg";
inline constexpr std::string_view ANOTHER_INSTALL_RUNNING = "Outra atualização já está em andamento";

// Bounds on an update transfer, which has no overall time-out: a server that
// accepts nothing, or goes silent, is given up instead of blocking updates
// until the program restarts.
struct TransferLimits {
    std::chrono::milliseconds connect_timeout { std::chrono::seconds(30) };
    net::LowSpeedLimit stall { 1, std::chrono::seconds(60) };
    // Certificates trusted besides the system's (tests' loopback TLS servers).
    std::optional<std::string> trusted_roots;
    // The largest artefact taken (tests make it small).
    uint64_t max_bytes { UPDATE_MAX_BYTES };
};

// The payload of "update-download-progress"; members in JSON order.
struct DownloadProgress {
    uint64_t downloaded { 0 };
    uint64_t total { 0 }; // the announced length, 0 when the server gave none
};

nlohmann::ordered_json to_json(const DownloadProgress& progress);

// Told about one download, on the downloading thread, in order.
struct DownloadObserver {
    std::function<void(std::optional<uint64_t> content_length)> started;
    // After each piece written to the file.
    std::function<void(uint64_t piece, const DownloadProgress& progress)> progress;
    // The body is complete on disk (before the size and signature checks).
    std::function<void()> finished;
};

// The file-system steps of the swap. Tests replace single steps to reach the
// failure branches (which permissions cannot reach when they run as root) and
// to stop the process between two steps.
struct FileOps {
    using Paths = std::function<std::error_code(const std::filesystem::path& from, const std::filesystem::path& to)>;
    std::function<std::error_code(const std::filesystem::path&)> remove;
    Paths rename;
    std::function<std::error_code(const std::filesystem::path&, std::filesystem::perms&)> read_permissions;
    std::function<std::error_code(const std::filesystem::path&, std::filesystem::perms)> set_permissions;
    // A hard link `to` of the file `from`.
    Paths link;
    // A new file `to` (never replacing one) with the bytes and mode of `from`,
    // on disk when it answers.
    Paths copy;
    // The directory's entries on disk.
    std::function<std::error_code(const std::filesystem::path&)> sync_directory;

    static FileOps real();
};

// What a new AppImage must be to take the running one's place: a newer
// version; an older one only when the user changed channel since the running
// version was installed (its channel is not the chosen one) and the new
// version is of the chosen channel, as when leaving the beta for a stable
// release older than the beta that runs.
struct Replacement {
    std::string running_version { config::app_version() };
    // Nothing when the choice cannot be read: only newer versions then.
    std::optional<Channel> chosen_channel;
};

// Where an update comes from, what must have signed it and what it may
// replace.
struct UpdateSource {
    std::string release_base;
    std::string public_key; // Base64 of a minisign public-key file
    TransferLimits limits;
    Replacement replacement;
};

// Trims white space, decodes strict Base64 and requires UTF-8. Errors "Erro ao
// decodificar base64: {}", "base64 nao e UTF-8 valido: {}".
Result<std::string> base64_to_string(std::string_view text);

// Errors "Chave publica invalida: {}", "Assinatura invalida: {}" (and those of
// base64_to_string), "Assinatura nao confere — artefato rejeitado".
VoidResult verify_signature_with_key(std::string_view data, std::string_view signature_text, std::string_view key_text);

// The same check of a file, read in pieces for a prehashed signature, and
// mapped (not copied) into memory for a legacy one, whose Ed25519 check needs
// the whole message at once. Adds "Erro ao ler arquivo baixado: {}".
VoidResult verify_file_with_key(const std::filesystem::path& file, std::string_view signature_text, std::string_view key_text);

// Whether a downloaded file may replace the running AppImage (see
// Replacement). Errors those of read_appimage_file, "Versao local invalida:
// {}", "Arquivo baixado não informa a versão do programa", "Versão do arquivo
// baixado inválida: {}", "Versão baixada ({}) não é mais nova que a versão em
// uso ({}) — atualização recusada".
VoidResult check_replacement(const std::filesystem::path& file, const Replacement& replacement);

// The signature text the address serves, decoded by its charset (UTF-8 when it
// names none). Errors "Erro ao baixar assinatura: {}", "Download da assinatura
// falhou: HTTP {}", "Erro ao ler assinatura: {}".
Result<std::string> fetch_signature(const std::string& url, const TransferLimits& limits);

// Puts staging (complete and on disk) in target's place: staging given the
// target's mode without write for group and others and with execute for all,
// backup made a hard link of target (a copy where the file system has no
// links), then one rename of staging over target and the directory synced. At
// every instant target holds the old or the new program, whole. A failed step
// leaves target as it was and removes what the swap made. Gives the target's
// path.
Result<std::string> rename_swap_with_rollback(const AppImagePaths& paths, const FileOps& ops = FileOps::real());

// check_replacement of the verified staging file (removed when refused), then
// rename_swap_with_rollback.
Result<std::string> replace_appimage(const AppImagePaths& paths, const Replacement& replacement, const FileOps& ops = FileOps::real());

using SignatureSource = std::function<Result<std::string>()>;
using FinishStep = std::function<Result<std::string>(const std::filesystem::path& staging)>;

// Downloads url into staging (any old file there removed first, the new one
// created exclusively), refusing it past limits.max_bytes ("Arquivo de
// atualização maior que o limite de {} — download recusado"), checks its size
// against minimum_size, gets the signature, verifies the file with key_text
// and hands it to finish.
Result<std::string> download_verify_swap(const std::string& url, const SignatureSource& signature,
    const std::filesystem::path& staging, uint64_t minimum_size, std::string_view key_text, const FinishStep& finish,
    const DownloadObserver& observer, const TransferLimits& limits);

// The beta AppImage: both addresses under the release base, one install at a
// time, APPIMAGE (given here as its value) naming the running file.
Result<std::string> download_and_replace_appimage(const UpdateSource& source, const std::string& url, const std::string& signature_url,
    const std::optional<std::string>& appimage_env, const DownloadObserver& observer, const FileOps& ops = FileOps::real());

// The macOS disk image, downloaded and verified into temp_dir/"ruzeze-update.dmg".
Result<std::string> download_dmg(const UpdateSource& source, const std::string& url, const std::string& signature_url,
    const std::filesystem::path& temp_dir, const DownloadObserver& observer);

// The process-wide right to install: only one install runs at a time, whoever
// starts it (beta commands, the stable updater).
class InstallLock {
public:
    // Nothing when an install is under way.
    static std::optional<InstallLock> try_acquire();
    InstallLock(InstallLock&& other) noexcept;
    InstallLock& operator=(InstallLock&&) = delete;
    ~InstallLock();

private:
    InstallLock() = default;
    bool m_held { true };
};

}
