#pragma once

#include "diag/semver.hpp"
#include "net/http_client.hpp"
#include "util/result.hpp"

#include <nlohmann/json.hpp>

#include <chrono>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

// The beta channel's release check, the rule for update addresses and the
// clock-skew probe. No state; any thread (the network calls block).
namespace diag::updater {

inline constexpr std::chrono::seconds MANIFEST_TIMEOUT { 10 };
inline constexpr std::chrono::seconds PROBE_TIMEOUT { 5 };

// The two release channels. A version's own channel shows in it: a
// pre-release ("0.7.0-beta.1") is a beta, a release ("0.7.0") is stable.
enum class Channel { Stable, Beta };

Channel channel_of(const SemVer& version);

// The channel that the setting "betaChannel" (as the settings table holds it)
// chooses: beta for exactly "true", stable for anything else.
Channel chosen_channel(const std::optional<std::string>& beta_setting);

// The answer of check_channel_update; members in JSON order.
struct ChannelCheck {
    bool manifest_found { false };
    std::optional<std::string> version; // as published, when newer than the running one
};

nlohmann::ordered_json to_json(const ChannelCheck& check);

// "latest-beta.json" for exactly "beta", "latest.json" for any other text.
std::string manifest_name(std::string_view channel);

// A version text without its leading lower-case "v"s ("vv1.2.3" → "1.2.3").
std::string_view strip_leading_v(std::string_view version);

// The manifest's "version", or nothing when the release server answers 404.
// Errors "Erro ao buscar manifesto de versao: {}", "Download do manifesto de
// versao falhou: HTTP {}", "Manifesto de versao invalido: {}".
Result<std::optional<std::string>> fetch_channel_version(net::HttpClient& client, std::string_view release_base, std::string_view channel);

// Whether the manifest's version is newer than the running one. Errors "Versao
// remota invalida: {}", "Versao local invalida: {}". No input or output.
Result<ChannelCheck> channel_check(const std::optional<std::string>& manifest_version, std::string_view current_version);

// fetch_channel_version, then channel_check against the running version.
Result<ChannelCheck> check_channel_update(net::HttpClient& client, std::string_view release_base, std::string_view channel);

// The address itself when it begins, byte for byte, with the release base;
// otherwise "URL de atualizacao nao permitida: {address}".
Result<std::string> resolve_release_url(std::string_view release_base, std::string_view url);

// Server time minus local time in whole seconds, from a probe answer: only a 204
// with a Date header of visible ASCII that reads as an RFC 2822 date counts.
std::optional<int64_t> clock_skew_from_probe(long status, const std::vector<net::Header>& headers,
    std::chrono::system_clock::time_point now);

// One HEAD to the clock probe within 5 s; nothing on any failure.
std::optional<int64_t> get_clock_skew_secs(net::HttpClient& client, const std::string& probe_url);

}
