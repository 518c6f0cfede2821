#pragma once

#include "remote/core.hpp"

#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <variant>
#include <vector>

// What each HTTP request of a phone gets, decided without the HTTP layer: the
// page, its files, the slide backgrounds and the checks of the WebSocket
// upgrade. The HTTP session writes the answers. Any thread.
namespace remote::routes {

enum class Method { Get, Head, Other };

// The headers of every successful page, file and background answer, in order.
inline constexpr std::string_view CSP
    = "default-src 'self'; connect-src 'self' ws:; img-src 'self' data:; media-src 'self' data: blob:; "
      "style-src 'self' 'unsafe-inline'";

struct Answer {
    unsigned status { 200 };
    // Empty for bare refusals, which carry none of the fixed headers.
    std::string content_type;
    std::string cache_control;
    std::string body;
    std::vector<std::pair<std::string, std::string>> extra_headers;

    bool is_static() const { return !content_type.empty(); }
};

// A 200 answer with the fixed headers and "no-store".
Answer static_response(std::string_view content_type, std::string body);
Answer bare(unsigned status);

// A file background to read off the network threads, then finish_background.
struct FileRead {
    std::filesystem::path path;
    std::optional<std::string> content_type;
    std::string kind;
    std::string name;
};

// "/ws": the upgrade checks come next (upgrade_refusal, Core::origin_ok).
struct WsRoute { };

using Decision = std::variant<Answer, FileRead, WsRoute>;

Decision route(Core& core, Method method, std::string_view target);

// The answer once the file has been read (or not).
Answer finish_background(std::optional<std::string> bytes, const std::optional<std::string>& content_type,
    std::string_view kind, std::string_view name);

// What the WebSocket layer answers to a request that is no valid upgrade: 405
// for another method, 400 for a missing or wrong header or HTTP/1.0, 426 for
// another protocol version; nullopt for a valid upgrade request.
struct UpgradeRequest {
    Method method { Method::Other };
    unsigned version { 11 }; // 10 or 11
    std::string_view connection;
    std::string_view upgrade;
    std::optional<std::string_view> key;
    std::string_view ws_version;
};
std::optional<Answer> upgrade_refusal(const UpgradeRequest& request);

// "%XY" decoded; nullopt when the result is not valid UTF-8.
std::optional<std::string> percent_decode(std::string_view text);

// The token of the first "t=" piece of a raw query, not decoded.
std::optional<std::string_view> query_token(std::string_view query);

}
