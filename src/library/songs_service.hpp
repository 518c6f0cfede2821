#pragma once

#include "net/http_client.hpp"
#include "util/result.hpp"

#include <chrono>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

// The public songs service: its catalogue and setlists.
namespace library {

// Where the service lives and the key it wants (from the build settings).
struct ServiceConfig {
    std::string base_url; // origin, no trailing slash
    std::string api_key;
};

inline constexpr std::chrono::milliseconds SERVICE_TIMEOUT = std::chrono::seconds(10);
// Catalogue and setlist bodies larger than this are refused unread.
inline constexpr uint64_t MAX_SERVICE_BODY = 128 * net::MIB;

// One song of the catalogue.
struct ApiRuzeze {
    std::string id;
    std::optional<int64_t> number;
    std::string title;
    std::string lyrics;
    std::string collection_name;
    std::string theme_name;
    std::optional<std::string> audio_url;
    std::optional<std::vector<std::string>> subtitle;
};

// One entry of a setlist.
struct SetlistItem {
    std::string id;
    std::string title;
};

}

namespace library::api {

// The body readers; the error is the reason (for "Erro ao deserializar resposta: {}").
[[nodiscard]] Result<std::vector<ApiRuzeze>> parse_ruzezes(std::string_view body);
[[nodiscard]] Result<std::vector<SetlistItem>> parse_setlist(std::string_view body);

// RFC 3986 path-segment encoding: unreserved bytes stay, every other byte
// becomes %XX, and a segment of only dots has each written as %2E.
std::string encode_path_segment(std::string_view segment);

// GET base + "/public/ruzezes" with the key. Errors: "Erro ao conectar com API: {}",
// "API retornou status {}", "Erro ao deserializar resposta: {}". Any thread but
// never under the DbState lock.
[[nodiscard]] Result<std::vector<ApiRuzeze>> fetch_ruzezes(
    net::HttpClient& client, const ServiceConfig& service, std::chrono::milliseconds timeout = SERVICE_TIMEOUT);

// GET base + "/public/setlists/" + the encoded id. The same errors, and
// "Setlist não encontrado" for a 404.
[[nodiscard]] Result<std::vector<SetlistItem>> fetch_setlist(net::HttpClient& client, const ServiceConfig& service,
    std::string_view setlist_id, std::chrono::milliseconds timeout = SERVICE_TIMEOUT);

}
