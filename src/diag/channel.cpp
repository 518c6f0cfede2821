/*
 * Decides whether a release channel offers something newer than the running program, and measures
 * how far the local clock is from a server's. fetch_channel_version does the network part and
 * channel_check compares without any input or output; check_channel_update chains the two. The
 * clock probe is split the same way, with get_clock_skew_secs sending the request and
 * clock_skew_from_probe judging the answer. The split lets the decisions be run on plain values.
 */
#include "diag/channel.hpp"

#include "config/build_settings.hpp"
#include "diag/rfc2822.hpp"
#include "diag/semver.hpp"
#include "diag/strict_json.hpp"
#include "diag/webhook.hpp"

#include <strings.h>

namespace diag::updater {

nlohmann::ordered_json to_json(const ChannelCheck& check)
{
    nlohmann::ordered_json out = nlohmann::ordered_json::object();
    out["manifestFound"] = check.manifest_found;
    // The key is written even without a version, as null, so a reader can rely on its presence.
    out["version"] = check.version ? nlohmann::ordered_json(*check.version) : nlohmann::ordered_json(nullptr);
    return out;
}

Channel channel_of(const SemVer& version)
{
    return version.pre.empty() ? Channel::Stable : Channel::Beta;
}

Channel chosen_channel(const std::optional<std::string>& beta_setting)
{
    // An empty optional compares unequal to the text, so a setting that was never stored gives
    // Stable.
    return beta_setting == "true" ? Channel::Beta : Channel::Stable;
}

std::string manifest_name(std::string_view channel)
{
    return channel == "beta" ? "latest-beta.json" : "latest.json";
}

std::string_view strip_leading_v(std::string_view version)
{
    while (version.starts_with('v'))
        version.remove_prefix(1);
    return version;
}

Result<std::optional<std::string>> fetch_channel_version(net::HttpClient& client, std::string_view release_base, std::string_view channel)
{
    net::Request request;
    // The name is appended with no separator, so release_base has to end with its own slash.
    request.url = std::string(release_base) + manifest_name(channel);
    request.timeout = MANIFEST_TIMEOUT;
    auto response = client.fetch(request);
    if (!response) {
        // A channel without a manifest is a normal state: the empty optional travels on to
        // channel_check, which answers with manifest_found false.
        if (response.error().stage == net::FailureStage::Status && response.error().status == 404)
            return std::optional<std::string>();
        return failure_text(response.error(),
            { "Erro ao buscar manifesto de versao", "Download do manifesto de versao falhou", "Manifesto de versao invalido" });
    }
    auto manifest = parse_json_strict(response->body);
    if (!manifest)
        return error_with("Manifesto de versao invalido", manifest.error());
    if (!manifest->is_object())
        return error_with("Manifesto de versao invalido", "esperado um objeto JSON");
    auto version = manifest->find("version");
    if (version == manifest->end())
        return error_with("Manifesto de versao invalido", "campo obrigatório ausente `version`");
    if (!version->is_string())
        return error_with("Manifesto de versao invalido", "campo `version` não é texto");
    return std::optional<std::string>(version->get<std::string>());
}

Result<ChannelCheck> channel_check(const std::optional<std::string>& manifest_version, std::string_view current_version)
{
    // Returns before either version is parsed, so a malformed running version goes unreported when
    // there is no manifest.
    if (!manifest_version)
        return ChannelCheck { false, std::nullopt };
    auto remote = SemVer::parse(strip_leading_v(*manifest_version));
    if (!remote)
        return error_with("Versao remota invalida", remote.error());
    auto local = SemVer::parse(strip_leading_v(current_version));
    if (!local)
        return error_with("Versao local invalida", local.error());
    // The prefix is stripped for the comparison only: "v1.3.0" against "1.2.9" answers with
    // "v1.3.0". Equal or older versions fall through to an answer with a manifest but no version.
    if (*remote > *local)
        return ChannelCheck { true, *manifest_version };
    return ChannelCheck { true, std::nullopt };
}

Result<ChannelCheck> check_channel_update(net::HttpClient& client, std::string_view release_base, std::string_view channel)
{
    auto version = TRY(fetch_channel_version(client, release_base, channel));
    return channel_check(version, config::app_version());
}

Result<std::string> resolve_release_url(std::string_view release_base, std::string_view url)
{
    if (url.size() >= release_base.size() && url.starts_with(release_base))
        return std::string(url);
    return error_with("URL de atualizacao nao permitida", url);
}

std::optional<int64_t> clock_skew_from_probe(long status, const std::vector<net::Header>& headers,
    std::chrono::system_clock::time_point now)
{
    if (status != 204)
        return std::nullopt;
    const net::Header* date = nullptr;
    for (const auto& header : headers) {
        // Header names ignore case in HTTP, so "Date" and "date" both match; the first one found
        // is used.
        if (strcasecmp(header.name.c_str(), "date") == 0) {
            date = &header;
            break;
        }
    }
    if (!date)
        return std::nullopt;
    // One byte outside printable ASCII, a tab excepted, discards the whole probe before the parser
    // sees the value.
    for (char c : date->value) {
        auto byte = static_cast<unsigned char>(c);
        if ((byte < 0x20 || byte > 0x7e) && byte != '\t')
            return std::nullopt;
    }
    auto server = parse_rfc2822(date->value);
    if (!server)
        return std::nullopt;
    // The cast cuts towards zero, which is a second too late for times before 1970: -1.5 s becomes
    // -1, and the correction below makes it -2.
    auto local = std::chrono::duration_cast<std::chrono::seconds>(now.time_since_epoch()).count();
    // Whole seconds of the local clock, its fraction dropped (towards the past).
    if (now.time_since_epoch() < std::chrono::seconds(local))
        --local;
    // Positive when the local clock is behind: a server at 1000 and a local time of 990.7, taken
    // as 990, give 10.
    return *server - local;
}

std::optional<int64_t> get_clock_skew_secs(net::HttpClient& client, const std::string& probe_url)
{
    net::Request request;
    request.method = net::Method::Head;
    request.url = probe_url;
    request.timeout = PROBE_TIMEOUT;
    auto response = client.fetch(request);
    // The local clock is read as soon as fetch returns, before the answer is examined, so that
    // later work adds nothing to the skew.
    auto now = std::chrono::system_clock::now();
    if (!response)
        return std::nullopt;
    return clock_skew_from_probe(response->status, response->headers, now);
}

}
