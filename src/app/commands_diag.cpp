#include "app/app_context.hpp"
#include "app/commands.hpp"
#include "db/app_dir.hpp"
#include "db/db_state.hpp"
#include "diag/action_log.hpp"
#include "diag/crash_report.hpp"
#include "diag/spike_stats.hpp"
#include "diag/telemetry_store.hpp"

#include <glib.h>

namespace app {

namespace {

std::optional<std::string> home_directory()
{
    const char* home = g_get_home_dir();
    if (!home || !*home)
        return std::nullopt;
    return std::string(home);
}

Result<json> cmd_log_action(AppContext& ctx, const Args& args)
{
    auto action = TRY(args.required<std::string>("action"));
    auto details = TRY(args.optional<std::string>("details"));
    TRY_VOID(ctx.action_log->log_action(std::move(action), std::move(details)));
    return json(nullptr);
}

Result<json> cmd_report_boot_error(AppContext& ctx, const Args& args)
{
    diag::BootError error;
    error.phase = TRY(args.required<std::string>("phase"));
    error.message = TRY(args.required<std::string>("message"));
    error.stack = TRY(args.optional<std::string>("stack"));
    TRY_VOID(diag::report_boot_error(db::get_app_dir(), home_directory(), *ctx.action_log, error));
    return json(nullptr);
}

Result<json> cmd_track_event(AppContext& ctx, const Args& args)
{
    auto event_type = TRY(args.required<std::string>("eventType"));
    auto payload = TRY(args.optional<std::string>("payload"));
    auto database = TRY(ctx.database());
    TRY_VOID(database->with_db([&](db::sqlite::Connection& conn) { return db::telemetry::insert_event(conn, event_type, payload); }));
    return json(nullptr);
}

Result<json> cmd_spike_report(AppContext& ctx, const Args& args)
{
    auto sent_ms = TRY(args.required<double>("sentMs"));
    TRY_VOID(ctx.spike_stats->report(sent_ms));
    return json(nullptr);
}

Result<json> cmd_spike_start(AppContext&, const Args& args)
{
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

// The diagnostics built so far; the rest of the subsystem's commands are still
// pending rows of the table (commands.cpp).
std::vector<CommandSpec> diag_commands()
{
    using enum CommandMode;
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
    };
}

}
