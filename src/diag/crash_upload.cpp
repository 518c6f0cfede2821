/*
 * Carries a stored crash report from disk to the webhook and lets callers read or drop it before
 * that. Reading and parsing are separate steps: a read failure is an error that leaves the file in
 * place, while text that reads well but is no report gets the file deleted. An upload pass works
 * on the copy it read, redacts what goes into the request body, and looks at the file again before
 * deleting it. The background task repeats that pass, so a report left on disk is tried again one
 * period later.
 */
#include "diag/crash_upload.hpp"

#include "config/build_settings.hpp"
#include "diag/strict_json.hpp"
#include "diag/telemetry_store.hpp"
#include "diag/webhook.hpp"
#include "util/paths.hpp"
#include "util/unicode.hpp"

#include <cstdio>
#include <system_error>

namespace diag {

namespace fs = std::filesystem;
using json = nlohmann::ordered_json;

namespace {

constexpr std::string_view UNKNOWN_INSTALLATION = "unknown";

// The whole file, or nothing when it does not exist; other failures are the
// file system's text. The text must be UTF-8.
Result<std::optional<std::string>> read_report_text(const fs::path& path)
{
    auto text = util::read_file(path);
    if (!text) {
        // Absence is a success with an empty optional, so a file that vanishes between a caller's
        // existence check and this read counts as no report.
        if (text.error() == std::errc::no_such_file_or_directory)
            return std::optional<std::string>();
        return make_error(text.error().message());
    }
    // Bad UTF-8 is an error here, so callers stop before the parse whose failure would delete the
    // file.
    if (!util::unicode::is_valid_utf8(*text))
        return make_error("o arquivo não contém UTF-8 válido");
    return std::optional<std::string>(std::move(*text));
}

// `where` goes in front of the error text: empty for top-level members, a list position such as
// "action_log[2]: " for entries. An empty string passes, since presence and type are the whole
// check.
Result<std::string> required_text(const json& object, std::string_view key, std::string_view where)
{
    auto it = object.find(std::string(key));
    if (it == object.end())
        return make_error(std::string(where) + "campo obrigatório ausente `" + std::string(key) + "`");
    if (!it->is_string())
        return make_error(std::string(where) + "campo `" + std::string(key) + "` não é texto");
    return it->get<std::string>();
}

Result<std::optional<std::string>> optional_text(const json& object, std::string_view key)
{
    auto it = object.find(std::string(key));
    // An explicit null and a missing member give the same empty result; a value of another type is
    // still an error.
    if (it == object.end() || it->is_null())
        return std::optional<std::string>();
    if (!it->is_string())
        return make_error("campo `" + std::string(key) + "` não é texto nem null");
    return std::optional<std::string>(it->get<std::string>());
}

// True when sending the same report again is not wanted: it was accepted, or the answer counts as
// a final rejection. A 404, 429 or 503 gives false and leaves the report for a later pass.
bool deletes_report(long status)
{
    return (status >= 200 && status <= 299) || status == 400 || status == 413 || status == 422;
}

// Every text the console or a failure put into the report; the ones the back
// end makes itself (identifier, system, times, version) hold no path. The
// console sends fixed words as action names and phases today, but nothing
// holds it to that.
CrashData redacted(CrashData report, const std::optional<std::string>& home)
{
    // The parameter is a by-value copy, so the caller's report keeps its original text.
    report.error_message = redact_home(report.error_message, home);
    report.error_details = redact_home(report.error_details, home);
    for (auto& entry : report.action_log) {
        entry.action = redact_home(entry.action, home);
        entry.details = redact_json_text(entry.details, home);
    }
    if (report.phase)
        report.phase = redact_home(*report.phase, home);
    return report;
}

// Deletes the report after its upload only while the file still holds the
// report that was sent: a newer one written during the request stays pending.
void remove_sent_report(const fs::path& path, const std::string& sent_id)
{
    auto text = read_report_text(path);
    // If the file is gone or cannot be read now, nothing shows that it is still the sent report,
    // so it is left alone.
    if (!text || !*text)
        return;
    auto current = parse_crash_report(**text);
    if (!current || current->report_id != sent_id)
        return;
    remove_report_file(path);
}

}

Result<CrashData> parse_crash_report(std::string_view text)
{
    // TRY returns at the first failure, so the error names the first problem in the order of the
    // checks below, and no partly filled report gets out.
    auto value = TRY(parse_json_strict(text));
    if (!value.is_object())
        return make_error("esperado um objeto CrashData");
    CrashData report;
    report.report_id = TRY(required_text(value, "report_id", ""));
    report.error_message = TRY(required_text(value, "error_message", ""));
    report.error_details = TRY(required_text(value, "error_details", ""));
    auto log = value.find("action_log");
    if (log == value.end())
        return make_error("campo obrigatório ausente `action_log`");
    if (!log->is_array())
        return make_error("campo `action_log` não é uma lista");
    for (size_t i = 0; i < log->size(); ++i) {
        const json& item = (*log)[i];
        std::string where = "action_log[" + std::to_string(i) + "]: ";
        if (!item.is_object())
            return make_error(where + "esperado um objeto ActionEntry");
        ActionEntry entry;
        entry.action = TRY(required_text(item, "action", where));
        entry.details = TRY(required_text(item, "details", where));
        entry.timestamp = TRY(required_text(item, "timestamp", where));
        report.action_log.push_back(std::move(entry));
    }
    report.os_info = TRY(required_text(value, "os_info", ""));
    report.timestamp = TRY(required_text(value, "timestamp", ""));
    report.app_version = TRY(optional_text(value, "app_version"));
    report.phase = TRY(optional_text(value, "phase"));
    return report;
}

Result<std::optional<CrashData>> check_crash_report(const Result<fs::path>& data_dir)
{
    if (!data_dir)
        return make_error(data_dir.error());
    fs::path path = *data_dir / CRASH_REPORT_FILE;
    std::error_code ec;
    // Looks at the directory entry itself without following a link. A dangling link therefore
    // counts as present, and the read below then finds no target and yields nothing.
    if (!fs::exists(fs::symlink_status(path, ec)))
        return std::optional<CrashData>();
    auto text = read_report_text(path);
    if (!text)
        return error_with("Erro ao ler crash report", text.error());
    if (!*text)
        return std::optional<CrashData>();
    auto report = parse_crash_report(**text);
    if (!report) {
        // The outcome of the removal is ignored because the caller gets "no report" either way; a
        // file that survives is parsed and tried again at the next check.
        fs::remove(path, ec);
        return std::optional<CrashData>();
    }
    return std::optional<CrashData>(std::move(*report));
}

VoidResult dismiss_crash_report(const Result<fs::path>& data_dir)
{
    if (!data_dir)
        return make_error(data_dir.error());
    fs::path path = *data_dir / CRASH_REPORT_FILE;
    std::error_code ec;
    if (!fs::exists(fs::symlink_status(path, ec)))
        return {};
    // `remove` returns false with a clear error code when there was nothing to delete, so only
    // false together with an error is a failure.
    if (!fs::remove(path, ec) && ec)
        return error_with("Erro ao remover crash report", ec.message());
    return {};
}

// Prints a failure instead of returning it, because the upload pass that calls it has already
// settled its own result by then.
void remove_report_file(const fs::path& path)
{
    std::error_code ec;
    if (!fs::remove(path, ec) && ec && ec != std::errc::no_such_file_or_directory)
        std::fprintf(stderr, "[crash_report] Falha ao remover %s: %s\n", path.c_str(), ec.message().c_str());
}

json crash_report_payload(const std::string& installation_id, const CrashData& report)
{
    // The ordered JSON type keeps insertion order, so the members are written out in the order of
    // these assignments.
    json body = json::object();
    body["installation_id"] = installation_id;
    // The report may come from a run of another version than the one now sending it, so its own
    // version wins when present.
    body["app_version"] = report.app_version ? *report.app_version : std::string(config::app_version());
    body["build_timestamp"] = build_timestamp_json();
    body["report"] = to_json(report);
    return body;
}

VoidResult upload_pending_report(db::DbState& db, const Result<fs::path>& data_dir, const UploadConfig& config)
{
    if (!data_dir)
        return make_error(data_dir.error());
    fs::path path = *data_dir / CRASH_REPORT_FILE;
    auto text = read_report_text(path);
    if (!text)
        return error_with("Erro ao ler crash report", text.error());
    // No pending report is the normal case for a periodic pass and counts as success.
    if (!*text)
        return {};
    auto report = parse_crash_report(**text);
    // The same text would fail to parse on each later pass, so it is dropped and the pass still
    // succeeds.
    if (!report) {
        std::fprintf(stderr, "[crash_report] Relatório ilegível, descartando: %s\n", report.error().c_str());
        remove_report_file(path);
        return {};
    }

    // One read under the lock, released before the request; a poisoned lock
    // still serves it, since only the identifier is read.
    auto stored_id = db.with_db_despite_poison([](db::sqlite::Connection& conn) { return db::telemetry::get_installation_id(conn); });
    // A failed lookup does not hold the report back; it goes out under the placeholder identifier.
    std::string installation_id = stored_id ? *stored_id : std::string(UNKNOWN_INSTALLATION);

    auto body = crash_report_payload(installation_id, redacted(*report, config.home));
    auto status = post_json(Webhook::CrashReport, config.webhook_base, compact(body));
    // Without a status there is no verdict on the report, so the file stays for the next pass.
    if (!status)
        return error_with("Falha ao enviar crash report", status.error());
    if (!deletes_report(*status))
        return make_error("Webhook retornou status " + status_line(*status));
    // Only 400, 413 and 422 get here from outside 2xx: the report is dropped as if delivered, and
    // this line on stderr is the trace of it.
    if (*status < 200 || *status > 299)
        std::fprintf(stderr, "[crash_report] Webhook rejeitou em definitivo (%s); descartando relatório\n", status_line(*status).c_str());
    remove_sent_report(path, report->report_id);
    return {};
}

// The name alone decides, with no look at age, so this must not run while a report is being
// written.
void remove_stale_report_temporaries(const fs::path& data_dir)
{
    const std::string prefix = "." + std::string(CRASH_REPORT_FILE) + ".";
    std::error_code ec;
    // The error-code overloads keep a missing or unreadable directory from throwing; the loop just
    // ends.
    for (fs::directory_iterator it(data_dir, ec), end; !ec && it != end; it.increment(ec)) {
        std::string name = it->path().filename().string();
        // The 4 is the length of ".tmp", so at least one character must stand between prefix and
        // suffix. ".crash_report.json.7.tmp" matches, while ".crash_report.json.tmp", where the
        // two would share a dot, does not.
        if (name.size() > prefix.size() + 4 && name.starts_with(prefix) && name.ends_with(".tmp")) {
            // A separate code, because `ec` steers the loop and one failed deletion must not end
            // it.
            std::error_code ignored;
            fs::remove(it->path(), ignored);
        }
    }
}

void start_crash_report_uploader(const TaskRunner& runner, std::shared_ptr<db::DbState> db, Result<fs::path> data_dir,
    UploadConfig config, Schedule schedule)
{
    if (data_dir)
        remove_stale_report_temporaries(*data_dir);
    // The closure owns the database handle, the directory and the settings, so they live as long
    // as the task. A directory that is an error is passed on as well, and each pass then prints
    // it.
    start_periodic(runner, schedule, [db = std::move(db), data_dir = std::move(data_dir), config = std::move(config)](unsigned) {
        if (auto done = upload_pending_report(*db, data_dir, config); !done) {
            std::fprintf(stderr, "[crash_report] Falha no envio automático: %s\n", done.error().c_str());
            std::fflush(stderr);
        }
    });
}

}
