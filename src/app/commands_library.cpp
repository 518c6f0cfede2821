#include "app/app_context.hpp"
#include "app/command_handlers.hpp"
#include "db/db_state.hpp"
#include "db/settings.hpp"
#include "db/songs.hpp"
#include "util/unicode.hpp"

#include <algorithm>

namespace app {

namespace {

json settings_json(const db::settings::SettingsMap& settings)
{
    json out = json::object();
    for (const auto& [key, value] : settings)
        out[util::unicode::sanitize_utf8(key)] = util::unicode::sanitize_utf8(value);
    return out;
}

json opt_text_json(const std::optional<std::string>& text)
{
    return text ? json(util::unicode::sanitize_utf8(*text)) : json(nullptr);
}

}

Result<json> cmd_init_database(AppContext& ctx, const Args&)
{
    auto database = TRY(ctx.database());
    return database->with_db([](db::sqlite::Connection& conn) -> Result<json> {
        auto collections = TRY(db::songs::load_collections(conn));
        auto settings = TRY(db::settings::get_all_settings(conn));
        json list = json::array();
        for (const auto& info : collections)
            list.push_back(db::songs::to_json(info));
        json out = json::object();
        out["collections"] = std::move(list);
        out["settings"] = settings_json(settings);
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
        TRY_VOID(db::settings::set_setting(conn, key, value));
        return json(nullptr);
    });
}

Result<json> cmd_get_last_sync_time(AppContext& ctx, const Args&)
{
    auto database = TRY(ctx.database());
    return database->with_db([](db::sqlite::Connection& conn) -> Result<json> {
        auto settings = TRY(db::settings::get_all_settings(conn));
        return opt_text_json(db::settings::last_sync_at(settings));
    });
}

Result<json> cmd_set_auto_sync_enabled(AppContext& ctx, const Args& args)
{
    auto enabled = TRY(args.required<bool>("enabled"));
    auto database = TRY(ctx.database());
    return database->with_db([&](db::sqlite::Connection& conn) -> Result<json> {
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

}
