/*
 * Adapts the song library to the command table: songs, settings, sync, setlists and cached audio.
 * Handlers for local data run a lambda inside with_db, which lends them the connection and passes
 * their JSON or error back. Sync and setlist import instead hand the database object, the HTTP
 * client and the service settings to the library code, which does both the network and the
 * database work. The audio commands need only the app directory. Stored settings are cleaned to
 * valid UTF-8 before they go out as JSON.
 */
#include "app/app_context.hpp"
#include "app/commands.hpp"
#include "db/app_dir.hpp"
#include "db/db_state.hpp"
#include "db/settings.hpp"
#include "db/songs.hpp"
#include "library/audio_cache.hpp"
#include "library/setlist.hpp"
#include "library/sync.hpp"
#include "net/http_client.hpp"
#include "util/unicode.hpp"

#include <algorithm>

namespace app {

namespace {

// JSON text must be valid UTF-8, so keys and values are both sanitized. If two stored keys become
// the same text, the later one in the map's order wins. An empty map gives {}.
json settings_json(const db::settings::SettingsMap& settings)
{
    json out = json::object();
    for (const auto& [key, value] : settings)
        out[util::unicode::sanitize_utf8(key)] = util::unicode::sanitize_utf8(value);
    return out;
}

// Keeps absent and empty apart: no text gives null, while "" stays an empty string.
json opt_text_json(const std::optional<std::string>& text)
{
    return text ? json(util::unicode::sanitize_utf8(*text)) : json(nullptr);
}

// Sync and setlist import both take the service address and key from here, so they cannot end up
// talking to different services.
library::ServiceConfig service_of(const AppContext& ctx)
{
    return { ctx.settings.songs_service_url, ctx.settings.songs_service_key };
}

Result<json> cmd_init_database(AppContext& ctx, const Args&)
{
    auto database = TRY(ctx.database());
    // Both reads happen in one with_db call on the same connection, and a failure in either drops
    // the whole answer. The lambda spells out its return type because TRY returns errors while the
    // last line returns plain JSON.
    return database->with_db([](db::sqlite::Connection& conn) -> Result<json> {
        auto collections = TRY(db::songs::load_collections(conn));
        auto settings = TRY(db::settings::get_all_settings(conn));
        json list = json::array();
        for (const auto& info : collections)
            list.push_back(db::songs::to_json(info));
        json out = json::object();
        out["collections"] = std::move(list);
        out["settings"] = settings_json(settings);
        // The sync fields are derived from the settings map already loaded, so they agree with the
        // `settings` object in the same answer.
        out["lastSyncAt"] = opt_text_json(db::settings::last_sync_at(settings));
        out["autoSyncEnabled"] = db::settings::auto_sync_enabled(settings);
        return out;
    });
}

Result<json> cmd_search_songs(AppContext& ctx, const Args& args)
{
    auto query = TRY(args.required<std::string>("query"));
    auto category = TRY(args.required<std::string>("category"));
    auto limit = TRY(args.optional<uint32_t>("limit"));
    auto offset = TRY(args.optional<uint32_t>("offset"));
    // A given limit is capped at MAX_PAGE, and DEFAULT_PAGE applies only when none is given. So
    // MAX_PAGE + 1 becomes MAX_PAGE, and an explicit 0 stays 0 and does not turn into the default.
    uint32_t page = limit ? std::min(*limit, db::songs::MAX_PAGE) : db::songs::DEFAULT_PAGE;
    uint32_t skip = offset.value_or(0);
    auto database = TRY(ctx.database());
    return database->with_db([&](db::sqlite::Connection& conn) -> Result<json> {
        auto result = TRY(db::songs::search_songs(conn, query, category, page, skip));
        return db::songs::to_json(result);
    });
}

Result<json> cmd_add_song(AppContext& ctx, const Args& args)
{
    auto title = TRY(args.required<std::string>("title"));
    auto content = TRY(args.required<std::string>("content"));
    auto collection = TRY(args.required<std::string>("collectionName"));
    // A song may have no number: the empty optional goes through to add_song as it is, so it is
    // not confused with number 0.
    auto number = TRY(args.optional<int64_t>("number"));
    auto database = TRY(ctx.database());
    return database->with_db([&](db::sqlite::Connection& conn) -> Result<json> {
        TRY_VOID(db::songs::add_song(conn, title, content, collection, number));
        return json(nullptr);
    });
}

Result<json> cmd_update_song(AppContext& ctx, const Args& args)
{
    auto id = TRY(args.required<int64_t>("id"));
    // The title arrives as `newTitle` here but as `title` in add_song. Title, content and
    // collection are all required, so a caller changing one of them must send the other two as
    // well.
    auto title = TRY(args.required<std::string>("newTitle"));
    auto content = TRY(args.required<std::string>("content"));
    auto collection = TRY(args.required<std::string>("collectionName"));
    auto number = TRY(args.optional<int64_t>("number"));
    auto database = TRY(ctx.database());
    return database->with_db([&](db::sqlite::Connection& conn) -> Result<json> {
        TRY_VOID(db::songs::update_song(conn, id, title, content, collection, number));
        return json(nullptr);
    });
}

Result<json> cmd_delete_song(AppContext& ctx, const Args& args)
{
    auto id = TRY(args.required<int64_t>("id"));
    auto database = TRY(ctx.database());
    return database->with_db([&](db::sqlite::Connection& conn) -> Result<json> {
        // The error must leave through the lambda's own result: TRY_VOID returns from the lambda,
        // and with_db carries that out to the caller.
        TRY_VOID(db::songs::delete_song(conn, id));
        return json(nullptr);
    });
}

Result<json> cmd_save_setting(AppContext& ctx, const Args& args)
{
    auto key = TRY(args.required<std::string>("key"));
    auto value = TRY(args.required<std::string>("value"));
    auto database = TRY(ctx.database());
    return database->with_db([&](db::sqlite::Connection& conn) -> Result<json> {
        // The key is used as given, so this command can also write the settings that have commands
        // of their own, such as the auto-sync switch.
        TRY_VOID(db::settings::set_setting(conn, key, value));
        return json(nullptr);
    });
}

Result<json> cmd_get_last_sync_time(AppContext& ctx, const Args&)
{
    auto database = TRY(ctx.database());
    return database->with_db([](db::sqlite::Connection& conn) -> Result<json> {
        // Loads the whole settings map because last_sync_at works on a map, the same way
        // init_database obtains the value, so the two commands agree.
        auto settings = TRY(db::settings::get_all_settings(conn));
        return opt_text_json(db::settings::last_sync_at(settings));
    });
}

Result<json> cmd_set_auto_sync_enabled(AppContext& ctx, const Args& args)
{
    auto enabled = TRY(args.required<bool>("enabled"));
    auto database = TRY(ctx.database());
    return database->with_db([&](db::sqlite::Connection& conn) -> Result<json> {
        // Settings are stored as text, so the boolean is written as "true" or "false". Reading it
        // back is left to auto_sync_enabled, which init_database uses too.
        TRY_VOID(db::settings::set_setting(conn, db::settings::AUTO_SYNC_ENABLED, enabled ? "true" : "false"));
        return json(nullptr);
    });
}

Result<json> cmd_get_auto_sync_enabled(AppContext& ctx, const Args&)
{
    auto database = TRY(ctx.database());
    return database->with_db([](db::sqlite::Connection& conn) -> Result<json> {
        auto settings = TRY(db::settings::get_all_settings(conn));
        return json(db::settings::auto_sync_enabled(settings));
    });
}

Result<json> cmd_sync_songs_cmd(AppContext& ctx, const Args&)
{
    auto db = TRY(ctx.database());
    // Not wrapped in with_db: the sync gets the database object itself and decides when to borrow
    // the connection around its requests. Progress lines go to the context's log stream.
    auto result = TRY(library::sync::sync_songs_cmd(*db, net::client(), service_of(ctx), library::SERVICE_TIMEOUT, ctx.log));
    return library::to_json(result);
}

Result<json> cmd_import_setlist(AppContext& ctx, const Args& args)
{
    auto setlist_id = TRY(args.required<std::string>("setlistId"));
    auto db = TRY(ctx.database());
    // The setlist id is passed on undecoded beyond being a string; whether it names a setlist is
    // for import_setlist to find out.
    auto result = TRY(library::setlist::import_setlist(*db, net::client(), service_of(ctx), setlist_id));
    return library::to_json(result);
}

Result<json> cmd_get_cached_audio_path(AppContext&, const Args& args)
{
    auto audio_url = TRY(args.required<std::string>("audioUrl"));
    auto app_dir = TRY(db::get_app_dir());
    auto path = TRY(library::audio_cache::get_cached_audio_path(app_dir, audio_url));
    // A successful lookup without a path becomes null, which a page can answer by calling
    // download_audio with the same URL.
    return path ? json(*path) : json(nullptr);
}

Result<json> cmd_download_audio(AppContext&, const Args& args)
{
    auto audio_url = TRY(args.required<std::string>("audioUrl"));
    auto app_dir = TRY(db::get_app_dir());
    // Audio has its own time limit, separate from the SERVICE_TIMEOUT used for the sync, so either
    // can be changed without affecting the other.
    auto path = TRY(library::audio_cache::download_audio_with_timeout(
        net::client(), app_dir, audio_url, library::audio_cache::AUDIO_TIMEOUT));
    return json(path);
}

}

std::vector<CommandSpec> library_commands()
{
    using enum CommandMode;
    // The commands that use the HTTP client are Async, and so is the cache lookup. The Sync rows
    // work on the local database, so their handlers should stay short.
    return {
        { "init_database", Sync, cmd_init_database },
        { "search_songs", Sync, cmd_search_songs },
        { "add_song", Sync, cmd_add_song },
        { "update_song", Sync, cmd_update_song },
        { "delete_song", Sync, cmd_delete_song },
        { "save_setting", Sync, cmd_save_setting },
        { "sync_songs_cmd", Async, cmd_sync_songs_cmd },
        { "import_setlist", Async, cmd_import_setlist },
        { "get_last_sync_time", Sync, cmd_get_last_sync_time },
        { "set_auto_sync_enabled", Sync, cmd_set_auto_sync_enabled },
        { "get_auto_sync_enabled", Sync, cmd_get_auto_sync_enabled },
        { "get_cached_audio_path", Async, cmd_get_cached_audio_path },
        { "download_audio", Async, cmd_download_audio },
    };
}

}
