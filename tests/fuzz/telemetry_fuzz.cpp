// The telemetry buffer read back at start-up and sent later: any event type and
// payload stored reads back unchanged and goes out, redacted (no trace of the
// user name left), as valid JSON in the batch; any stored installation
// identifier either reads back or is replaced by a new one.
#include "fuzz_db.hpp"

#include "diag/telemetry.hpp"
#include "diag/telemetry_store.hpp"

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
    // case, in the type or anywhere in the payload (after a raw U+0000 too).
    for (const auto& field : { "event_type", "payload" }) {
        std::string sent_text = sent["events"][0][field].get<std::string>();
        for (char& c : sent_text)
            c = (c >= 'A' && c <= 'Z') ? static_cast<char>(c - 'A' + 'a') : c;
        FUZZ_CHECK(sent_text.find("fuzz") == std::string::npos);
    }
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
