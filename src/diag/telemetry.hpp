#pragma once

#include "db/db_state.hpp"
#include "diag/periodic.hpp"
#include "diag/telemetry_store.hpp"
#include "diag/webhook.hpp"
#include "util/result.hpp"

#include <nlohmann/json.hpp>

#include <chrono>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

// Sending the telemetry buffer: one batch per flush, and the background task
// that flushes and cleans up.
namespace diag::telemetry {

inline constexpr uint32_t BATCH_SIZE = 100;
inline constexpr uint32_t RETENTION_DAYS = 7;
inline constexpr Schedule SCHEDULE { std::chrono::seconds(5), std::chrono::seconds(300) };

// The request body for one batch. Each event's type and payload are redacted
// (redact_home; a payload that is JSON string by string) with home: the
// console's error events carry file paths ("Imagem muito grande: '/home/…'").
nlohmann::ordered_json telemetry_payload(const std::string& installation_id,
    const std::vector<db::telemetry::TelemetryEvent>& events, const std::optional<std::string>& home);

// One flush: reads the oldest 100 unsent rows (and, when there are any, the
// installation identifier, created if missing) under the lock, sends them
// without it, and marks them sent when the webhook answered 2xx. A failed
// request or a refused batch is no error: the rows wait for the next flush.
// Errors are the database's ("Erro ao acessar banco: {}", …). Any thread;
// blocks up to 10 s on the network.
VoidResult flush_with_db(const std::shared_ptr<db::DbState>& db, const UploadConfig& config);

// One pass of the background task: a flush, and after every pass but the first
// the clean-up of sent rows older than 7 days (skipped when the lock is
// poisoned). Results are discarded.
void scheduled_pass(const std::shared_ptr<db::DbState>& db, const UploadConfig& config, unsigned pass);

// Starts the background task (first pass 5 s from now, then 300 s after each
// pass ended) and returns at once. Any thread.
void start_telemetry_scheduler(const TaskRunner& runner, std::shared_ptr<db::DbState> db, UploadConfig config,
    Schedule schedule = SCHEDULE);

}
