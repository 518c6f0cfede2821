// The telemetry buffer read back at start-up and sent later: any event type and
// payload stored reads back unchanged and goes out, redacted (no trace of the
// user name left, as written or with escapes), as valid JSON in the batch; any
// stored installation identifier either reads back or is replaced by a new one.
#include "fuzz_db.hpp"

#include "diag/telemetry.hpp"
#include "diag/telemetry_store.hpp"
#include "util/hex.hpp"

#include <algorithm>

namespace {

// The value of `count` hexadecimal digits at text[at], or -1.
int hex(std::string_view text, size_t at, size_t count)
{
    if (at + count > text.size())
        return -1;
    int value = 0;
    for (char c : text.substr(at, count)) {
        int digit = util::hex_value(c);
        if (digit < 0)
            return -1;
        value = value * 16 + digit;
    }
    return value;
}

// The ASCII letters a text spells once its percent escapes (%HH) and JSON
// escapes (\uHHHH and "\/" after any number of backslashes) are undone, in
// lower case; every other character becomes '.', which no user name holds.
std::string spelled(std::string_view text)
{
    std::string out;
    for (size_t i = 0; i < text.size();) {
        int value = static_cast<unsigned char>(text[i]);
        size_t next = i + 1;
        if (text[i] == '%' && hex(text, i + 1, 2) >= 0) {
            value = hex(text, i + 1, 2);
            next = i + 3;
        } else if (text[i] == '\\') {
            size_t j = std::min(text.find_first_not_of('\\', i), text.size());
            if (j < text.size() && text[j] == '/') {
                value = '/';
                next = j + 1;
            } else if (j < text.size() && text[j] == 'u' && hex(text, j + 1, 4) >= 0) {
                value = hex(text, j + 1, 4);
                next = j + 5;
            }
        }
        char c = value < 0x80 ? static_cast<char>(value) : '.';
        out += (c >= 'A' && c <= 'Z') ? static_cast<char>(c - 'A' + 'a') : c;
        i = next;
    }
    return out;
}

}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    auto input = fuzz::text(data, size);
    auto [type, payload] = fuzz::split(input, '\n');
    auto& conn = fuzz::library_db();
    FUZZ_CHECK(conn.exec("DELETE FROM telemetry_events; DELETE FROM settings WHERE key = 'installation_id'").has_value());

    FUZZ_CHECK(db::telemetry::insert_event(conn, type, std::string(payload)).has_value());
    auto events = db::telemetry::get_unsent_events(conn, diag::telemetry::BATCH_SIZE);
    FUZZ_CHECK(events.has_value() && events->size() == 1);
    FUZZ_CHECK((*events)[0].event_type == type && (*events)[0].payload == payload);
    auto body = diag::telemetry::telemetry_payload("id", *events, std::string("/home/fuzz")).dump(-1, ' ', false, nlohmann::json::error_handler_t::replace);
    auto sent = nlohmann::json::parse(body, nullptr, false);
    FUZZ_CHECK(!sent.is_discarded());
    // Nothing of the home leaves, not even the user name in another ASCII
    // case or written with escapes, in the type or anywhere in the payload
    // (after a raw U+0000 too).
    for (const auto& field : { "event_type", "payload" })
        FUZZ_CHECK(spelled(sent["events"][0][field].get<std::string>()).find("fuzz") == std::string::npos);
    FUZZ_CHECK(db::telemetry::mark_events_sent(conn, { (*events)[0].event_id }).has_value());
    FUZZ_CHECK(db::telemetry::get_unsent_events(conn, 10)->empty());

    // The stored identifier as any text.
    auto stmt = db::sqlite::Statement::prepare(conn, "INSERT INTO settings (key, value) VALUES ('installation_id', ?1)");
    FUZZ_CHECK(stmt.has_value());
    stmt->bind(1, input);
    FUZZ_CHECK(stmt->step().has_value());
    auto id = db::telemetry::get_or_create_installation_id(conn);
    FUZZ_CHECK(id.has_value());
    FUZZ_CHECK(db::telemetry::get_installation_id(conn) == *id);
    return 0;
}
