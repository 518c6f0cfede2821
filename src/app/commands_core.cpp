#include "app/app_context.hpp"
#include "app/command_handlers.hpp"
#include "app/fonts.hpp"
#include "app/guide.hpp"
#include "app/monitors.hpp"
#include "app/projection.hpp"
#include "app/projection_payload.hpp"
#include "db/app_dir.hpp"
#include "db/db_state.hpp"
#include "diag/action_log.hpp"
#include "diag/crash_report.hpp"
#include "diag/spike_stats.hpp"
#include "diag/telemetry_store.hpp"
#include "net/http_client.hpp"
#include "shell/shell.hpp"

namespace app {

Result<json> cmd_get_monitors(AppContext& ctx, const Args&)
{
    auto monitors = TRY(get_monitors(ctx.shell));
    json out = json::array();
    for (const auto& monitor : monitors)
        out.push_back(to_json(monitor));
    return out;
}

Result<json> cmd_project_slide(AppContext& ctx, const Args& args)
{
    auto request = TRY(decode_project_slide(args));
    ctx.projection->project_slide(request.monitor, std::move(request.payload));
    return json(nullptr);
}

Result<json> cmd_project_image(AppContext& ctx, const Args& args)
{
    auto request = TRY(decode_project_image(args));
    ctx.projection->project_image(request.monitor, std::move(request.payload));
    return json(nullptr);
}

Result<json> cmd_get_current_slide(AppContext& ctx, const Args&)
{
    auto slide = TRY(ctx.projection->current_slide());
    return slide ? to_json(*slide) : json(nullptr);
}

Result<json> cmd_close_projection(AppContext& ctx, const Args&)
{
    TRY_VOID(ctx.projection->close_projection());
    return json(nullptr);
}

Result<json> cmd_prewarm_projection(AppContext& ctx, const Args&)
{
    TRY_VOID(ctx.projection->prewarm_projection());
    return json(nullptr);
}

Result<json> cmd_reset_projection_window(AppContext& ctx, const Args&)
{
    ctx.projection->reset_projection_window();
    return json(nullptr);
}

Result<json> cmd_list_system_fonts(AppContext&, const Args&)
{
    auto fonts = TRY(list_system_fonts());
    return json(fonts);
}

Result<json> cmd_guide_section_exists(AppContext& ctx, const Args& args)
{
    auto url = TRY(args.required<std::string>("url"));
    return json(guide_section_exists(url, ctx.settings.guide_prefix(), net::client()));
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
    TRY_VOID(diag::report_boot_error(db::get_app_dir(), diag::current_home(), *ctx.action_log, error));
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
    ctx.spike_stats->report(sent_ms);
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
