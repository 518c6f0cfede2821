/*
 * Command handlers that join the app context to the library functions for songs, setlists and
 * cached audio. A handler reads its required arguments, if it has any, before it asks for the
 * database or the app directory, and makes the library call last. TRY leaves at the first error,
 * so a missing argument is reported before other work starts.
 */
#include "app/app_context.hpp"
#include "app/command_handlers.hpp"
#include "db/app_dir.hpp"
#include "library/audio_cache.hpp"
#include "library/setlist.hpp"
#include "library/sync.hpp"
#include "net/http_client.hpp"

namespace app {

namespace {

library::ServiceConfig service_of(const AppContext& ctx)
{
    return { ctx.settings.songs_service_url, ctx.settings.songs_service_key };
}

}

Result<json> cmd_sync_songs_cmd(AppContext& ctx, const Args&)
{
    auto db = TRY(ctx.database());
    auto result = TRY(library::sync::sync_songs_cmd(*db, net::client(), service_of(ctx), library::SERVICE_TIMEOUT, ctx.log));
    return library::to_json(result);
}

Result<json> cmd_import_setlist(AppContext& ctx, const Args& args)
{
    auto setlist_id = TRY(args.required<std::string>("setlistId"));
    auto db = TRY(ctx.database());
    auto result = TRY(library::setlist::import_setlist(*db, net::client(), service_of(ctx), setlist_id));
    return library::to_json(result);
}

Result<json> cmd_get_cached_audio_path(AppContext&, const Args& args)
{
    auto audio_url = TRY(args.required<std::string>("audioUrl"));
    auto app_dir = TRY(db::get_app_dir());
    auto path = TRY(library::audio_cache::get_cached_audio_path(app_dir, audio_url));
    // Finding no path is a successful answer, JSON null; a failed lookup has already left through
    // TRY above.
    return path ? json(*path) : json(nullptr);
}

Result<json> cmd_download_audio(AppContext&, const Args& args)
{
    auto audio_url = TRY(args.required<std::string>("audioUrl"));
    auto app_dir = TRY(db::get_app_dir());
    auto path = TRY(library::audio_cache::download_audio_with_timeout(
        net::client(), app_dir, audio_url, library::audio_cache::AUDIO_TIMEOUT));
    return json(path);
}

}
