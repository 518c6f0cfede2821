#pragma once

#include "diag/update_install.hpp"
#include "shell/args.hpp"
#include "shell/shell.hpp"
#include "util/result.hpp"

#include <chrono>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>

// The stable channel's updater, as the pages reach it through the built-ins
// "plugin:updater|check" and "plugin:updater|download_and_install": the
// release manifest at the configured endpoint, and the install of the AppImage
// it names, verified with the same key and swapped in the same way as the beta
// channel's updates.
namespace shell {

// The event that reports a download_and_install to the calling window, with
// {event: "Started", data: {contentLength}}, {event: "Progress", data:
// {chunkLength}} and {event: "Finished"}.
inline constexpr std::string_view UPDATER_DOWNLOAD_EVENT = "updater-download-event";

struct UpdaterPluginConfig {
    std::string endpoint;        // the manifest: release base + "latest.json"
    std::string pubkey;          // Base64 of the minisign public-key file
    std::string current_version; // "0.6.0"
    std::string target { "linux-x86_64" };
    std::chrono::milliseconds check_timeout { std::chrono::seconds(10) };
    diag::updater::TransferLimits limits;
    // The channel the user chose, asked when an install starts (nothing when it
    // cannot be read): an older release replaces a beta only after the user
    // left the beta (diag::updater::Replacement).
    std::function<std::optional<diag::updater::Channel>()> chosen_channel;
};

// An update the manifest offers, kept between check and install.
struct AvailableUpdate {
    std::string version;
    std::string url;
    std::string signature; // Base64 of the minisign signature file
    std::optional<std::string> date;
    std::optional<std::string> body;
    json raw;
};

// Reads the release manifest (the updater's own format: {version, notes?,
// pub_date?, platforms: {"linux-x86_64": {url, signature}}}, or url and
// signature at the top): nothing when it offers no newer version. Errors
// "Manifesto de atualização inválido: {}", "Versão inválida no manifesto: {}",
// "Nenhuma atualização para esta plataforma ({target})".
Result<std::optional<AvailableUpdate>> read_update_manifest(std::string_view text, const UpdaterPluginConfig& config);

class UpdaterPlugin {
public:
    using Spawn = std::function<void(std::function<void()>)>;
    using Done = std::function<void(Result<json>)>;
    using AppImageEnv = std::function<std::optional<std::string>()>;

    // spawn runs the network work off the main thread (the runtime's blocking
    // pool); appimage_env gives the value of APPIMAGE when an install starts.
    UpdaterPlugin(Shell& shell, UpdaterPluginConfig config, Spawn spawn, AppImageEnv appimage_env = {},
        diag::updater::FileOps ops = diag::updater::FileOps::real());

    // Main thread. Answers, on the main thread, with null (no newer version) or
    // {rid, currentVersion, version, date, body, rawJson}.
    void check(Done done);

    // Main thread. Downloads, verifies and installs the update of `rid` (args
    // {rid}), reporting to `window_label`; answers null once it is installed.
    void download_and_install(const Args& args, const std::string& window_label, Done done);

private:
    Result<json> run_check();
    Result<json> run_install(uint64_t rid, const std::string& window_label);
    void answer_on_main(Done done, Result<json> result);

    Shell& m_shell;
    UpdaterPluginConfig m_config;
    Spawn m_spawn;
    AppImageEnv m_appimage_env;
    diag::updater::FileOps m_ops;
    std::mutex m_mutex;
    uint64_t m_next_rid { 1 };
    std::map<uint64_t, AvailableUpdate> m_updates;
};

}
