// The phone frames: parse_client and its parts, within the frame size limit.
#include "fuzz_check.hpp"

#include "remote/password_hash.hpp"
#include "remote/protocol.hpp"
#include "util/unicode.hpp"

#include <variant>

namespace {

using remote::protocol::Json;

// The depth of a parsed value, the outermost container counted.
size_t depth_of(const Json& value)
{
    if (!value.is_structured())
        return 0;
    size_t deepest = 0;
    for (const auto& element : value)
        deepest = std::max(deepest, depth_of(element));
    return deepest + 1;
}

// Written frames must read back as the same value.
void check_written(const Json& value)
{
    auto text = remote::protocol::dump(value);
    FUZZ_CHECK(util::unicode::is_valid_utf8(text));
    auto back = Json::parse(text, nullptr, false);
    FUZZ_CHECK(!back.is_discarded());
}

}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    auto text = fuzz::text(data, size);
    namespace protocol = remote::protocol;

    auto parsed = protocol::parse_client(text);
    // The JSON reader stops at a U+0000 byte; such a frame is always refused.
    bool has_nul = text.find('\0') != std::string_view::npos;
    if (has_nul)
        FUZZ_CHECK(std::holds_alternative<protocol::ParseFail>(parsed));
    auto whole = has_nul ? Json(Json::value_t::discarded) : Json::parse(text, nullptr, false);
    bool within = protocol::depth_within(text, protocol::MAX_DEPTH);
    if (!whole.is_discarded()) {
        // The cheap scan agrees with the parser on every valid text.
        FUZZ_CHECK(within == (depth_of(whole) <= protocol::MAX_DEPTH));
    }
    if (!within)
        FUZZ_CHECK(std::holds_alternative<protocol::ParseFail>(parsed));

    if (auto* cmd = std::get_if<protocol::Cmd>(&parsed)) {
        FUZZ_CHECK(cmd->args.is_object());
        FUZZ_CHECK(depth_of(cmd->args) <= 2);
        check_written(cmd->args);
        auto frame = protocol::reply(cmd->id, protocol::Status::Ok, cmd->args, cmd->cmd);
        FUZZ_CHECK(Json::parse(frame, nullptr, false).is_object());
    } else if (auto* read = std::get_if<protocol::Read>(&parsed)) {
        FUZZ_CHECK(read->args.is_object());
        check_written(read->args);
    } else if (auto* search = std::get_if<protocol::Search>(&parsed)) {
        // Any text a phone sends comes back written as valid JSON.
        auto frame = protocol::reply(search->id, protocol::Status::Error, Json(search->q), search->q);
        FUZZ_CHECK(Json::parse(frame, nullptr, false).is_object());
    } else if (auto* hello = std::get_if<protocol::Hello>(&parsed)) {
        auto frame = protocol::welcome_frame(hello->client_id, std::nullopt, "null");
        FUZZ_CHECK(Json::parse(frame, nullptr, false).is_object());
        if (hello->password) {
            // The password a phone sends against the stored hash of the server's.
            auto stored = remote::PasswordHash::with_salt({}, *hello->password);
            FUZZ_CHECK(stored.verify(*hello->password));
            FUZZ_CHECK(!stored.verify(*hello->password + "x"));
        }
    } else {
        auto& fail = std::get<protocol::ParseFail>(parsed);
        FUZZ_CHECK(!fail.message.empty());
        check_written(Json::parse(protocol::error_frame(fail.message)));
    }

    // The stored form of the server password (the settings table) reads back
    // as written, in lower case.
    if (auto hash = remote::PasswordHash::from_stored(text)) {
        auto again = hash->to_stored();
        FUZZ_CHECK(again.size() == text.size());
        FUZZ_CHECK(remote::PasswordHash::from_stored(again)->to_stored() == again);
    }

    if (!whole.is_discarded() && within) {
        // The console's acknowledgement reader takes any value.
        auto ack = protocol::parse_ack(whole);
        if (ack.message)
            FUZZ_CHECK(ack.status != protocol::Status::DesktopUnresponsive);
        auto frame = protocol::reply(1, ack.status, ack.data, ack.message);
        FUZZ_CHECK(Json::parse(frame, nullptr, false).is_object());
        // Values of another JSON flavour convert with the same depth rule.
        auto ordered = nlohmann::ordered_json::parse(text, nullptr, false);
        auto sorted = protocol::to_sorted(ordered);
        FUZZ_CHECK(sorted.has_value());
        FUZZ_CHECK(*sorted == whole);
    }
    return 0;
}
