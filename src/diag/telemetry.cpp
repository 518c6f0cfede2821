/*
 * Sends buffered telemetry events to a webhook in batches. A flush goes to the database twice,
 * once to read a batch and once to mark it sent, with the network request between the two so that
 * the lock is not held while waiting. The scheduler repeats this through scheduled_pass, which
 * also cleans up old rows.
 */
#include "diag/telemetry.hpp"

#include "config/build_settings.hpp"
#include "diag/crash_report.hpp"
#include "diag/webhook.hpp"

namespace diag::telemetry {

namespace {

nlohmann::ordered_json to_json(const db::telemetry::TelemetryEvent& event, const std::optional<std::string>& home)
{
    // The ordered type keeps insertion order, so the order of these assignments is the order of
    // the members sent.
    nlohmann::ordered_json out = nlohmann::ordered_json::object();
    out["event_id"] = event.event_id;
    out["event_type"] = redact_home(event.event_type, home);
    out["payload"] = event.payload ? nlohmann::ordered_json(redact_json_text(*event.payload, home)) : nlohmann::ordered_json(nullptr);
    out["created_at"] = event.created_at;
    return out;
}

// Carries what was read under the lock to the steps that run after its release.
struct Batch {
    std::vector<db::telemetry::TelemetryEvent> events;
    std::string installation_id;
};

}

nlohmann::ordered_json telemetry_payload(const std::string& installation_id,
    const std::vector<db::telemetry::TelemetryEvent>& events, const std::optional<std::string>& home)
{
    nlohmann::ordered_json body = nlohmann::ordered_json::object();
    body["installation_id"] = installation_id;
    body["app_version"] = std::string(config::app_version());
    body["build_timestamp"] = build_timestamp_json();
    body["platform"] = "linux";
    nlohmann::ordered_json list = nlohmann::ordered_json::array();
    for (const auto& event : events)
        list.push_back(to_json(event, home));
    body["events"] = std::move(list);
    return body;
}

VoidResult flush_with_db(const std::shared_ptr<db::DbState>& db, const UploadConfig& config)
{
    auto batch = TRY(db->with_db([](db::sqlite::Connection& conn) -> Result<Batch> {
        Batch batch;
        batch.events = TRY(db::telemetry::get_unsent_events(conn, BATCH_SIZE));
        // An empty buffer sends nothing and creates no identifier.
        if (!batch.events.empty())
            batch.installation_id = TRY(db::telemetry::get_or_create_installation_id(conn));
        return batch;
    }));
    if (batch.events.empty())
        return {};

    std::vector<std::string> sent_ids;
    sent_ids.reserve(batch.events.size());
    for (const auto& event : batch.events)
        sent_ids.push_back(event.event_id);

    auto body = telemetry_payload(batch.installation_id, batch.events, config.home);
    auto status = post_json(Webhook::Telemetry, config.webhook_base, compact(body));
    // Both ends count as accepted, 200 and 299 alike; a 304 leaves the rows unsent. The first test
    // guards the dereferences after it.
    if (!status || *status < 200 || *status > 299)
        return {};
    // Runs only after an accepted request. If marking fails, the rows stay unsent and go out again
    // later with the same event_id.
    return db->with_db([&](db::sqlite::Connection& conn) { return db::telemetry::mark_events_sent(conn, sent_ids); });
}

void scheduled_pass(const std::shared_ptr<db::DbState>& db, const UploadConfig& config, unsigned pass)
{
    (void)flush_with_db(db, config);
    // The flush result is dropped above, so a failed flush does not keep later passes from
    // cleaning up.
    if (pass == 0)
        return;
    (void)db->with_db_or_skip([](db::sqlite::Connection& conn) { return db::telemetry::cleanup_old_events(conn, RETENTION_DAYS); });
}

void start_telemetry_scheduler(const TaskRunner& runner, std::shared_ptr<db::DbState> db, UploadConfig config, Schedule schedule)
{
    // The closure owns its copies of db and config because the task outlives this call; the shared
    // pointer keeps the database state alive for it.
    start_periodic(runner, schedule, [db = std::move(db), config = std::move(config)](unsigned pass) {
        scheduled_pass(db, config, pass);
    });
}

}
