#include "app/app_context.hpp"
#include "app/command_handlers.hpp"
#include "db/app_dir.hpp"
#include "db/db_state.hpp"
#include "diag/channel.hpp"
#include "diag/crash_upload.hpp"
#include "diag/feedback.hpp"
#include "diag/telemetry.hpp"
#include "diag/update_install.hpp"
#include "net/http_client.hpp"
#include "shell/shell.hpp"

#include <cstdlib>
#include <filesystem>

namespace app {

namespace {

constexpr const char* DOWNLOAD_PROGRESS_EVENT = "update-download-progress";

diag::UploadConfig upload_config(const AppContext& ctx)
{
    return { ctx.settings.webhook_base_url, diag::current_home() };
}

diag::updater::UpdateSource update_source(const AppContext& ctx)
{
    return { ctx.settings.release_base_url, ctx.settings.update_public_key, {} };
}

// Every window hears each written piece of an update download.
diag::updater::DownloadObserver progress_events(shell::Shell& shell)
{
    diag::updater::DownloadObserver observer;
    observer.progress = [&shell](uint64_t, const diag::updater::DownloadProgress& progress) {
        shell.emit(DOWNLOAD_PROGRESS_EVENT, diag::updater::to_json(progress));
    };
    return observer;
}

std::optional<std::string> appimage_env()
{
    const char* value = std::getenv("APPIMAGE");
    return value ? std::optional<std::string>(value) : std::nullopt;
}

struct DownloadArgs {
    std::string url;
    std::string signature_url;
};

Result<DownloadArgs> download_args(const Args& args)
{
    DownloadArgs out;
    out.url = TRY(args.required<std::string>("url"));
    out.signature_url = TRY(args.required<std::string>("signatureUrl"));
    return out;
}

}

Result<json> cmd_check_crash_report(AppContext&, const Args&)
{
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
    auto db = TRY(ctx.database());
    TRY_VOID(diag::upload_pending_report(*db, db::get_app_dir(), upload_config(ctx)));
    return json(nullptr);
}

Result<json> cmd_flush_telemetry(AppContext& ctx, const Args&)
{
    auto db = TRY(ctx.database());
    TRY_VOID(diag::telemetry::flush_with_db(db, ctx.settings.webhook_base_url));
    return json(nullptr);
}

Result<json> cmd_send_feedback(AppContext& ctx, const Args& args)
{
    diag::feedback::FeedbackArgs feedback;
    feedback.name = TRY(args.required<std::string>("name"));
    feedback.message = TRY(args.required<std::string>("message"));
    feedback.contact_email = TRY(args.optional<std::string>("contactEmail"));
    auto db = TRY(ctx.database());
    TRY_VOID(diag::feedback::send_feedback(*db, ctx.settings.webhook_base_url, feedback));
    return json(nullptr);
}

Result<json> cmd_check_connectivity(AppContext& ctx, const Args&)
{
    return json(diag::feedback::check_connectivity(ctx.settings.connectivity_probe_url));
}

Result<json> cmd_get_clock_skew_secs(AppContext& ctx, const Args&)
{
    auto skew = diag::updater::get_clock_skew_secs(net::client(), ctx.settings.clock_probe_url);
    return skew ? json(*skew) : json(nullptr);
}

Result<json> cmd_check_channel_update(AppContext& ctx, const Args& args)
{
    auto channel = TRY(args.required<std::string>("channel"));
    auto check = TRY(diag::updater::check_channel_update(net::client(), ctx.settings.release_base_url, channel));
    return diag::updater::to_json(check);
}

Result<json> cmd_download_and_replace_appimage(AppContext& ctx, const Args& args)
{
    auto download = TRY(download_args(args));
    auto path = TRY(diag::updater::download_and_replace_appimage(
        update_source(ctx), download.url, download.signature_url, appimage_env(), progress_events(ctx.shell)));
    return json(path);
}

Result<json> cmd_download_dmg(AppContext& ctx, const Args& args)
{
    auto download = TRY(download_args(args));
    std::error_code ec;
    std::filesystem::path temp = std::filesystem::temp_directory_path(ec);
    if (ec)
        temp = "/tmp";
    auto path = TRY(diag::updater::download_dmg(update_source(ctx), download.url, download.signature_url, temp, progress_events(ctx.shell)));
    return json(path);
}

}
