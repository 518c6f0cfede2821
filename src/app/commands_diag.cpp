/*
 * Adapts crash reports, telemetry, feedback, connectivity probes and updates to the command table.
 * Handlers decode arguments first, then fetch the database if they need it, then call into diag
 * with the addresses and keys from the build settings. The update downloads share helpers that
 * build the source, decode the two URLs and broadcast progress. Commands for other platforms keep
 * their rows and answer here with an error or a null, so their names still resolve.
 */
#include "app/app_context.hpp"
#include "app/commands.hpp"
#include "db/app_dir.hpp"
#include "db/db_state.hpp"
#include "db/settings.hpp"
#include "diag/action_log.hpp"
#include "diag/channel.hpp"
#include "diag/crash_report.hpp"
#include "diag/crash_upload.hpp"
#include "diag/feedback.hpp"
#include "diag/spike_stats.hpp"
#include "diag/telemetry.hpp"
#include "diag/telemetry_store.hpp"
#include "diag/update_install.hpp"
#include "net/http_client.hpp"
#include "shell/shell.hpp"

#include <cstdlib>
#include <filesystem>

namespace app {

namespace {

constexpr const char* DOWNLOAD_PROGRESS_EVENT = "update-download-progress";

// Built anew for each upload from the build settings and the current home directory, so no copy of
// it has to be kept in step.
diag::UploadConfig upload_config(const AppContext& ctx)
{
    return { ctx.settings.webhook_base_url, diag::current_home() };
}

// The channel is looked up on each call, so a changed "betaChannel" setting counts from the next
// download without a restart. If the database cannot tell, the channel stays empty and the source
// is still usable.
diag::updater::UpdateSource update_source(const AppContext& ctx)
{
    diag::updater::UpdateSource source { ctx.settings.release_base_url, ctx.settings.update_public_key, {}, {} };
    source.replacement.chosen_channel = chosen_update_channel(ctx);
    return source;
}

// Every window hears each written piece of an update download.
diag::updater::DownloadObserver progress_events(shell::Shell& shell)
{
    diag::updater::DownloadObserver observer;
    // The lambda keeps a reference to the shell, so the shell must outlive the observer. The first
    // argument goes unused because the event carries only the progress object.
    observer.progress = [&shell](uint64_t, const diag::updater::DownloadProgress& progress) {
        shell.emit(DOWNLOAD_PROGRESS_EVENT, diag::updater::to_json(progress));
    };
    return observer;
}

// Copies the value, since the pointer from getenv can become invalid when the environment changes.
// An unset variable gives nullopt, but one set to "" gives an empty string, and the two are passed
// on as different cases.
std::optional<std::string> appimage_env()
{
    const char* value = std::getenv("APPIMAGE");
    return value ? std::optional<std::string>(value) : std::nullopt;
}

// The pair of addresses that both download commands need: the file and the signature that belongs
// to it.
struct DownloadArgs {
    std::string url;
    std::string signature_url;
};

// Both addresses are required, so a call without `signatureUrl` fails here, before a download can
// begin.
Result<DownloadArgs> download_args(const Args& args)
{
    DownloadArgs out;
    out.url = TRY(args.required<std::string>("url"));
    out.signature_url = TRY(args.required<std::string>("signatureUrl"));
    return out;
}


Result<json> cmd_check_crash_report(AppContext&, const Args&)
{
    // The app directory lookup is passed on as it is, without TRY, which leaves a failed lookup
    // for check_crash_report to handle.
    auto report = TRY(diag::check_crash_report(db::get_app_dir()));
    return report ? diag::to_json(*report) : json(nullptr);
}

Result<json> cmd_dismiss_crash_report(AppContext&, const Args&)
{
    TRY_VOID(diag::dismiss_crash_report(db::get_app_dir()));
    return json(nullptr);
}

Result<json> cmd_send_crash_report(AppContext& ctx, const Args&)
{
    // The database comes first: before the setup step registers it, the command fails here and no
    // upload is tried.
    auto db = TRY(ctx.database());
    TRY_VOID(diag::upload_pending_report(*db, db::get_app_dir(), upload_config(ctx)));
    return json(nullptr);
}

Result<json> cmd_flush_telemetry(AppContext& ctx, const Args&)
{
    auto db = TRY(ctx.database());
    TRY_VOID(diag::telemetry::flush_with_db(db, upload_config(ctx)));
    return json(nullptr);
}

Result<json> cmd_send_feedback(AppContext& ctx, const Args& args)
{
    // The two required fields are checked before the database, so a call lacking `message` gets
    // the argument error even when no database is registered. `contactEmail` may be absent.
    diag::feedback::FeedbackArgs feedback;
    feedback.name = TRY(args.required<std::string>("name"));
    feedback.message = TRY(args.required<std::string>("message"));
    feedback.contact_email = TRY(args.optional<std::string>("contactEmail"));
    auto db = TRY(ctx.database());
    TRY_VOID(diag::feedback::send_feedback(*db, upload_config(ctx), feedback));
    return json(nullptr);
}

Result<json> cmd_check_connectivity(AppContext& ctx, const Args&)
{
    // There is no error path: the outcome of the probe, good or bad, is itself the answer.
    return json(diag::feedback::check_connectivity(ctx.settings.connectivity_probe_url));
}

Result<json> cmd_get_clock_skew_secs(AppContext& ctx, const Args&)
{
    auto skew = diag::updater::get_clock_skew_secs(net::client(), ctx.settings.clock_probe_url);
    return skew ? json(*skew) : json(nullptr);
}

Result<json> cmd_check_channel_update(AppContext& ctx, const Args& args)
{
    // This channel comes from the caller, whereas the downloads take theirs from the stored
    // setting through update_source().
    auto channel = TRY(args.required<std::string>("channel"));
    auto check = TRY(diag::updater::check_channel_update(net::client(), ctx.settings.release_base_url, channel));
    return diag::updater::to_json(check);
}

Result<json> cmd_download_and_replace_appimage(AppContext& ctx, const Args& args)
{
    auto download = TRY(download_args(args));
    // The APPIMAGE value is read at this moment and handed over even when unset, so
    // download_and_replace_appimage decides what a missing one means.
    auto path = TRY(diag::updater::download_and_replace_appimage(
        update_source(ctx), download.url, download.signature_url, appimage_env(), progress_events(ctx.shell)));
    return json(path);
}

Result<json> cmd_download_dmg(AppContext& ctx, const Args& args)
{
    auto download = TRY(download_args(args));
    // The error_code overload reports a missing or unusable temporary directory without throwing;
    // /tmp then takes its place and the download goes on.
    std::error_code ec;
    std::filesystem::path temp = std::filesystem::temp_directory_path(ec);
    if (ec)
        temp = "/tmp";
    auto path = TRY(diag::updater::download_dmg(update_source(ctx), download.url, download.signature_url, temp, progress_events(ctx.shell)));
    return json(path);
}

Result<json> cmd_log_action(AppContext& ctx, const Args& args)
{
    auto action = TRY(args.required<std::string>("action"));
    auto details = TRY(args.optional<std::string>("details"));
    // Needs no database, so actions can be logged before the setup step registers one.
    TRY_VOID(ctx.action_log->log_action(std::move(action), std::move(details)));
    return json(nullptr);
}

Result<json> cmd_report_boot_error(AppContext& ctx, const Args& args)
{
    diag::BootError error;
    error.phase = TRY(args.required<std::string>("phase"));
    error.message = TRY(args.required<std::string>("message"));
    error.stack = TRY(args.optional<std::string>("stack"));
    // Works without the database, because a boot error can come before it is registered. It relies
    // on the app directory, the home directory and the action log, which exists from construction
    // on.
    TRY_VOID(diag::report_boot_error(db::get_app_dir(), diag::current_home(), *ctx.action_log, error));
    return json(nullptr);
}

Result<json> cmd_track_event(AppContext& ctx, const Args& args)
{
    auto event_type = TRY(args.required<std::string>("eventType"));
    auto payload = TRY(args.optional<std::string>("payload"));
    auto database = TRY(ctx.database());
    // The lambda captures locals by reference, which holds because with_db returns the insert's
    // result before this function ends. Only a row is written here; uploading is the job of
    // flush_telemetry.
    TRY_VOID(database->with_db([&](db::sqlite::Connection& conn) { return db::telemetry::insert_event(conn, event_type, payload); }));
    return json(nullptr);
}

Result<json> cmd_spike_report(AppContext& ctx, const Args& args)
{
    auto sent_ms = TRY(args.required<double>("sentMs"));
    ctx.spike_stats->report(sent_ms);
    return json(nullptr);
}

Result<json> cmd_spike_start(AppContext&, const Args& args)
{
    // The values are decoded and dropped, so a malformed call still reports its bad argument and a
    // well-formed one gets the debug-only error.
    TRY(args.required<std::string>("mode"));
    TRY(args.required<uint64_t>("intervalMs"));
    TRY(args.required<uint64_t>("durationS"));
    return make_error("spike is debug-only");
}

Result<json> cmd_get_platform(AppContext&, const Args&)
{
    return json("linux-x86_64");
}

Result<json> cmd_download_and_replace_exe(AppContext&, const Args& args)
{
    // Arguments are checked before the refusal: without `url` the caller sees a decoding error,
    // with both present the Windows-only message.
    TRY(args.required<std::string>("url"));
    TRY(args.required<std::string>("signatureUrl"));
    return make_error("download_and_replace_exe disponivel apenas no Windows");
}

Result<json> cmd_launch_and_exit(AppContext&, const Args& args)
{
    TRY(args.required<std::string>("exePath"));
    return make_error("launch_and_exit disponivel apenas no Windows");
}

Result<json> cmd_cleanup_old_exe(AppContext&, const Args&)
{
    return json(nullptr);
}

Result<json> cmd_mount_and_open_dmg(AppContext&, const Args& args)
{
    TRY(args.required<std::string>("path"));
    return make_error("mount_and_open_dmg disponivel apenas no macOS");
}

}

std::optional<diag::updater::Channel> chosen_update_channel(const AppContext& ctx)
{
    auto db = ctx.database();
    if (!db)
        return std::nullopt;
    // A key that was never stored is not a failure: the read succeeds with an empty optional, and
    // chosen_channel decides what that means. Only a missing database or a failed read gives
    // nullopt at the checks here.
    auto setting = (*db)->with_db([](db::sqlite::Connection& conn) { return db::settings::get_setting(conn, "betaChannel"); });
    if (!setting)
        return std::nullopt;
    return diag::updater::chosen_channel(*setting);
}

std::vector<CommandSpec> diag_commands()
{
    using enum CommandMode;
    // Uploads, probes and downloads are Async because they can wait on the network. track_event
    // stays Sync since it just inserts a row, while flush_telemetry, which sends, does not.
    return {
        { "log_action", Sync, cmd_log_action },
        { "report_boot_error", Sync, cmd_report_boot_error },
        { "track_event", Sync, cmd_track_event },
        { "spike_report", Sync, cmd_spike_report },
        { "spike_start", Sync, cmd_spike_start },
        { "get_platform", Sync, cmd_get_platform },
        { "download_and_replace_exe", Async, cmd_download_and_replace_exe },
        { "launch_and_exit", Sync, cmd_launch_and_exit },
        { "cleanup_old_exe", Sync, cmd_cleanup_old_exe },
        { "mount_and_open_dmg", Sync, cmd_mount_and_open_dmg },
        { "check_crash_report", Sync, cmd_check_crash_report },
        { "dismiss_crash_report", Sync, cmd_dismiss_crash_report },
        { "send_crash_report", Async, cmd_send_crash_report },
        { "flush_telemetry", Async, cmd_flush_telemetry },
        { "send_feedback", Async, cmd_send_feedback },
        { "check_connectivity", Async, cmd_check_connectivity },
        { "get_clock_skew_secs", Async, cmd_get_clock_skew_secs },
        { "check_channel_update", Async, cmd_check_channel_update },
        { "download_and_replace_appimage", Async, cmd_download_and_replace_appimage },
        { "download_dmg", Async, cmd_download_dmg },
    };
}

}
