#pragma once

#include <nlohmann/json.hpp>

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <variant>

// The frames exchanged with phones on "/ws": readers of what a phone sends and
// of the console's acknowledgements, and writers of what the server sends.
// Every function here is pure and may run on any thread at the same time.
namespace remote::protocol {

// Objects keep their members sorted by name, so every frame and every value
// passed on comes out in ascending byte order of its keys.
using Json = nlohmann::json;

// More arrays or objects nested in one another than this (the outermost one
// counted) are refused, which also bounds every recursion over a value.
inline constexpr size_t MAX_DEPTH = 127;

enum class Status { Ok, Stale, Busy, Error, DesktopUnresponsive };

// "ok", "stale", "busy", "error", "desktop_unresponsive".
std::string_view wire_name(Status status);
// "Ok", "Stale", "Busy", "Error", "DesktopUnresponsive" (the ack log line).
std::string_view log_name(Status status);

struct Hello {
    uint64_t protocol { 0 };
    std::string client_id;
    std::optional<std::string> key;
    std::optional<std::string> code;
    std::optional<std::string> token;
    std::optional<std::string> password;
};

struct Cmd {
    uint64_t id { 0 };
    uint64_t seq { 0 };
    std::string cmd;
    Json args; // the normalised argument record
};

struct Read {
    uint64_t id { 0 };
    std::string what;
    Json args;
};

struct Search {
    uint64_t id { 0 };
    std::string q;
};

struct ParseFail {
    std::optional<uint64_t> id;
    std::string message;
};

using Parsed = std::variant<Hello, Cmd, Read, Search, ParseFail>;

// One phone frame.
Parsed parse_client(std::string_view text);

// The console's acknowledgement result; never fails ("invalid ack").
struct Ack {
    Status status { Status::Error };
    std::optional<Json> data;
    std::optional<std::string> message;
};
Ack parse_ack(const Json& value);

// Nesting depth of containers in a JSON text (strings skipped), stopping as
// soon as it passes `limit`. Malformed text is left to the parser.
bool depth_within(std::string_view text, size_t limit);

// A value of another JSON flavour as a sorted Json, or nullopt when it nests
// deeper than MAX_DEPTH.
std::optional<Json> to_sorted(const nlohmann::ordered_json& value);

// Compact text of a value; invalid UTF-8 inside strings is replaced, so
// writing never throws.
std::string dump(const Json& value);

std::string welcome_frame(std::string_view token, std::optional<uint64_t> version, std::string_view data_text);
std::string snapshot_frame(uint64_t version, std::string_view data_text);
std::string reply(uint64_t id, Status status, const std::optional<Json>& data = std::nullopt,
    const std::optional<std::string>& message = std::nullopt);
std::string error_frame(std::string_view reason);

}
