#pragma once

#include "db/db_state.hpp"
#include "diag/crash_report.hpp"
#include "diag/periodic.hpp"
#include "diag/webhook.hpp"
#include "util/result.hpp"

#include <nlohmann/json.hpp>

#include <chrono>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

// Reading the pending crash report back, dismissing it, and sending it to the
// crash-report webhook on request and from a background task.
namespace diag {

inline constexpr Schedule CRASH_UPLOAD_SCHEDULE { std::chrono::seconds(10), std::chrono::seconds(300) };

// The report file's text as a CrashData: one JSON object with the required
// members (texts; action_log an array of {action, details, timestamp}) and the
// optional app_version and phase; other members are ignored, a member given
// twice is an error. The error is the reader's text.
Result<CrashData> parse_crash_report(std::string_view text);

// The pending report as stored (not redacted), or nothing. A file that is not a
// report is deleted silently. Errors: the data directory's text, "Erro ao ler
// crash report: {}". Main thread.
Result<std::optional<CrashData>> check_crash_report(const Result<std::filesystem::path>& data_dir);

// Deletes the pending report when there is one. Errors: the data directory's
// text, "Erro ao remover crash report: {}". Main thread.
VoidResult dismiss_crash_report(const Result<std::filesystem::path>& data_dir);

// Deletes the file; a failure other than "already gone" is printed as
// "[crash_report] Falha ao remover {}: {}".
void remove_report_file(const std::filesystem::path& path);

// The request body: installation identifier, version (the report's own, else
// the running one), build time and the report.
nlohmann::ordered_json crash_report_payload(const std::string& installation_id, const CrashData& report);

// One upload pass: reads the report, redacts it in memory, reads the
// installation identifier under the database lock (never creating it; "unknown"
// without one; a poisoned lock is used all the same) and POSTs it without the
// lock. A 2xx, 400, 413 or 422 answer removes the file, but only while it still
// holds the report that was sent. Errors: the data directory's text, "Erro ao
// ler crash report: {}", "Falha ao enviar crash report: {}", "Webhook retornou
// status {}". Any thread; blocks up to 10 s on the network.
VoidResult upload_pending_report(db::DbState& db, const Result<std::filesystem::path>& data_dir, const UploadConfig& config);

// Removes the temporary files that an interrupted report write left behind
// (".crash_report.json.*.tmp"). Start-up only.
void remove_stale_report_temporaries(const std::filesystem::path& data_dir);

// Removes stale temporaries, then starts the background uploader (first pass
// 10 s from now, then 300 s after each pass ended; a failed pass prints
// "[crash_report] Falha no envio automático: {}") and returns. Any thread.
void start_crash_report_uploader(const TaskRunner& runner, std::shared_ptr<db::DbState> db,
    Result<std::filesystem::path> data_dir, UploadConfig config, Schedule schedule = CRASH_UPLOAD_SCHEDULE);

}
