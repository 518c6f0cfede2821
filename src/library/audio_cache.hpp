#pragma once

#include "net/http_client.hpp"
#include "util/result.hpp"

#include <chrono>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

// Local copies of song audio, one file per address in the data directory's
// "audio_cache" folder. Functions take the data directory, so tests can use
// their own; the commands pass db::get_app_dir(). Any thread; no lock.
namespace library::audio_cache {

inline constexpr std::chrono::milliseconds AUDIO_TIMEOUT = std::chrono::seconds(90);
// Larger recordings are refused while streaming and leave no file.
inline constexpr uint64_t MAX_AUDIO_BODY = 512 * net::MIB;

// The extension an address yields (read as a slash-separated path), or nullopt.
std::optional<std::string> extension_of(std::string_view url);

// The first 16 hex digits of SHA-256(url), ".", and the extension or "mp3".
// Never holds a slash, so it always names an entry of the cache folder.
std::string cache_file_name(std::string_view url);

// The cache folder inside a data directory, created when missing. The first
// time a process opens a folder it removes the temporary files of downloads
// that were cut short more than a day ago. Error:
// "Erro ao criar diretório de cache de áudio: {}".
[[nodiscard]] Result<std::filesystem::path> get_audio_cache_dir(const std::filesystem::path& app_dir);
[[nodiscard]] Result<std::filesystem::path> get_cache_path(const std::filesystem::path& app_dir, std::string_view url);

// Removes the temporary files of every download cut short, whatever their
// age. Start-up only, before any command runs: the program's single-instance
// guard keeps a second copy out (the age rule above stays for a process that
// opens the folder without this start-up).
void remove_interrupted_downloads(const std::filesystem::path& app_dir);

// A path as the pages get it: bytes that are not UTF-8 become U+FFFD.
std::string path_text(const std::filesystem::path& path);

// The cached file's path, or nullopt when there is none. An empty file is not
// a cached recording.
[[nodiscard]] Result<std::optional<std::string>> get_cached_audio_path(const std::filesystem::path& app_dir, std::string_view url);

// The cached file's path, downloading it first when absent. The body is
// streamed to a temporary file of the folder, synced, and renamed into place
// only when complete (the folder flushed after), so a cut, stalled or
// oversized download leaves nothing. Errors: "Erro ao baixar áudio: {}",
// "Download retornou status {}", "Erro ao ler bytes do áudio: {}", "Erro ao
// salvar áudio em cache: {}", "Erro ao gravar diretório de cache de áudio: {}"
// (the new name could not be flushed to disk; the file is removed).
[[nodiscard]] Result<std::string> download_audio_with_timeout(net::HttpClient& client,
    const std::filesystem::path& app_dir, std::string_view url, std::chrono::milliseconds timeout);

}
