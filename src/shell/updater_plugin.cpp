/*
 * Looks for a newer release in the manifest and later installs it over the AppImage. Both entry
 * points hand the blocking work to m_spawn and send its result back through m_shell.post, so the
 * answer reaches the main thread. A check that finds an update stores it in m_updates under a
 * fresh rid, and an install looks it up by that rid, so the check has to come first. The spawned
 * tasks share m_updates and m_next_rid, which m_mutex guards.
 */
#include "shell/updater_plugin.hpp"

#include "diag/channel.hpp"
#include "diag/semver.hpp"
#include "diag/strict_json.hpp"
#include "diag/webhook.hpp"
#include "net/http_client.hpp"

#include <cstdlib>

namespace shell {

namespace {

// An absent member and one that is not text both give nothing, so a caller cannot tell the two
// apart.
std::optional<std::string> text_member(const json& object, std::string_view key)
{
    auto it = object.find(std::string(key));
    if (it == object.end() || !it->is_string())
        return std::nullopt;
    return it->get<std::string>();
}

std::optional<std::string> environment_appimage()
{
    const char* value = std::getenv("APPIMAGE");
    return value ? std::optional<std::string>(value) : std::nullopt;
}

}

Result<std::optional<AvailableUpdate>> read_update_manifest(std::string_view text, const UpdaterPluginConfig& config)
{
    auto manifest = diag::parse_json_strict(text);
    if (!manifest)
        return error_with("Manifesto de atualização inválido", manifest.error());
    if (!manifest->is_object())
        return error_with("Manifesto de atualização inválido", "esperado um objeto JSON");
    auto version = text_member(*manifest, "version");
    if (!version)
        return error_with("Manifesto de atualização inválido", "campo `version` ausente ou não é texto");

    auto offered = diag::SemVer::parse(diag::updater::strip_leading_v(*version));
    if (!offered)
        return error_with("Versão inválida no manifesto", offered.error());
    auto running = diag::SemVer::parse(diag::updater::strip_leading_v(config.current_version));
    if (!running)
        return error_with("Versão inválida no manifesto", running.error());
    // The offer must be strictly newer: with 0.6.0 running, 0.6.0 or 0.5.9 gives an empty
    // optional, which is a success. Because this comes before the platform lookup, a missing
    // platform entry is an error only when the manifest's version is newer.
    if (!(*offered > *running))
        return std::optional<AvailableUpdate>();

    // The artefact for this platform: the AppImage entry first, then the plain
    // target, then the top-level fields of a manifest made for one platform.
    const json* artefact = nullptr;
    // Once `platforms` is an object, a top-level `url` is not consulted. For linux-x86_64 the keys
    // tried are linux-x86_64-appimage and then linux-x86_64; if neither holds an object, the
    // platform error follows.
    if (auto platforms = manifest->find("platforms"); platforms != manifest->end() && platforms->is_object()) {
        for (const std::string& key : { config.target + "-appimage", config.target }) {
            if (auto entry = platforms->find(key); entry != platforms->end() && entry->is_object()) {
                // Points into `manifest`, which must stay alive and unchanged until the fields are
                // copied below.
                artefact = &*entry;
                break;
            }
        }
    } else if (manifest->contains("url")) {
        artefact = &*manifest;
    }
    if (!artefact)
        return make_error("Nenhuma atualização para esta plataforma (" + config.target + ")");
    auto url = text_member(*artefact, "url");
    auto signature = text_member(*artefact, "signature");
    if (!url || !signature)
        return error_with("Manifesto de atualização inválido", "`url` e `signature` são obrigatórios para " + config.target);

    AvailableUpdate update;
    // Keeps the manifest's own spelling of the version, not the form handed to the parser.
    update.version = *version;
    update.url = *url;
    update.signature = *signature;
    // Date and notes come from the top level even when the artefact is a platform entry. A missing
    // or wrongly typed one is left empty and does not reject the manifest.
    update.date = text_member(*manifest, "pub_date");
    update.body = text_member(*manifest, "notes");
    update.raw = *manifest;
    return std::optional<AvailableUpdate>(std::move(update));
}

UpdaterPlugin::UpdaterPlugin(Shell& shell, UpdaterPluginConfig config, Spawn spawn, AppImageEnv appimage_env, diag::updater::FileOps ops)
    : m_shell(shell)
    , m_config(std::move(config))
    , m_spawn(std::move(spawn))
    , m_appimage_env(appimage_env ? std::move(appimage_env) : AppImageEnv(environment_appimage))
    , m_ops(std::move(ops))
{
}

void UpdaterPlugin::answer_on_main(Done done, Result<json> result)
{
    // The closure owns both values and moves the result out when it runs, so it is good for one
    // call.
    m_shell.post([done = std::move(done), result = std::move(result)]() mutable { done(std::move(result)); });
}

void UpdaterPlugin::check(Done done)
{
    // The task holds a plain `this`, so the plugin must outlive the work it has spawned.
    m_spawn([this, done = std::move(done)]() mutable { answer_on_main(std::move(done), run_check()); });
}

void UpdaterPlugin::download_and_install(const Args& args, const std::string& window_label, Done done)
{
    auto rid = args.required<uint64_t>("rid");
    if (!rid) {
        // A missing or unusable rid is answered directly, before this method returns and without
        // spawning anything.
        done(make_error(rid.error()));
        return;
    }
    m_spawn([this, id = *rid, window_label, done = std::move(done)]() mutable {
        answer_on_main(std::move(done), run_install(id, window_label));
    });
}

Result<json> UpdaterPlugin::run_check()
{
    net::Request request;
    request.url = m_config.endpoint;
    request.timeout = m_config.check_timeout;
    auto response = net::client().fetch(request);
    if (!response)
        return diag::failure_text(response.error(), { "Erro ao verificar atualização", "Erro ao verificar atualização", "Erro ao verificar atualização" });
    // "No Content" is the release server's way of saying there is nothing newer.
    if (response->status == 204)
        return json(nullptr);
    auto update = TRY(read_update_manifest(response->body, m_config));
    if (!update)
        return json(nullptr);

    json out = json::object();
    {
        // The number is taken and the entry stored under one lock, so checks that run together get
        // different rids: 1 and 2 for the first two.
        std::lock_guard lock(m_mutex);
        uint64_t rid = m_next_rid++;
        out["rid"] = rid;
        m_updates[rid] = *update;
    }
    out["currentVersion"] = m_config.current_version;
    out["version"] = update->version;
    out["date"] = update->date ? json(*update->date) : json(nullptr);
    out["body"] = update->body ? json(*update->body) : json(nullptr);
    out["rawJson"] = update->raw;
    return out;
}

Result<json> UpdaterPlugin::run_install(uint64_t rid, const std::string& window_label)
{
    AvailableUpdate update;
    {
        // The entry is copied out so that the mutex is free during the download and a check can
        // store its own update meanwhile.
        std::lock_guard lock(m_mutex);
        auto it = m_updates.find(rid);
        if (it == m_updates.end())
            return make_error("Atualização desconhecida: verifique as atualizações de novo");
        update = it->second;
    }
    // The local keeps the install lock until this method returns, covering download and swap. A
    // second install is refused, not queued.
    auto lock = diag::updater::InstallLock::try_acquire();
    if (!lock)
        return make_error(std::string(diag::updater::ANOTHER_INSTALL_RUNNING));
    auto paths = TRY(diag::updater::appimage_paths(m_appimage_env()));

    auto emit = [this, &window_label](const char* event, std::optional<json> data) {
        json payload = json::object();
        payload["event"] = event;
        if (data)
            payload["data"] = std::move(*data);
        m_shell.emit_to(window_label, std::string(UPDATER_DOWNLOAD_EVENT), payload);
    };
    // These callbacks refer to locals of this call, so they must not be kept once it returns.
    diag::updater::DownloadObserver observer;
    observer.started = [&](std::optional<uint64_t> length) {
        // An unknown length is sent as a null contentLength, so the page must be ready for a
        // download without a total.
        emit("Started", json { { "contentLength", length ? json(*length) : json(nullptr) } });
    };
    observer.progress = [&](uint64_t piece, const diag::updater::DownloadProgress&) {
        emit("Progress", json { { "chunkLength", piece } });
    };
    observer.finished = [&] { emit("Finished", std::nullopt); };

    diag::updater::Replacement replacement { m_config.current_version, std::nullopt };
    if (m_config.chosen_channel)
        replacement.chosen_channel = m_config.chosen_channel();
    // A failure returns here, before the erase below, so the rid stays known and the page can try
    // again without a new check.
    TRY(diag::updater::download_verify_swap(
        update.url, [&]() -> Result<std::string> { return update.signature; }, paths.fresh, 0, m_config.pubkey,
        [&](const std::filesystem::path&) { return diag::updater::replace_appimage(paths, replacement, m_ops); }, observer,
        m_config.limits));
    {
        std::lock_guard guard(m_mutex);
        m_updates.erase(rid);
    }
    return json(nullptr);
}

}
