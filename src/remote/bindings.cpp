/*
 * Adapters that put the shell, the embedded assets and the database behind the interfaces the
 * remote server calls. The event methods share one private emit, which turns a failed delivery
 * into a log line and false. The database methods share a pattern: a null handle is answered
 * first, then the work runs inside with_db_or_skip, whose empty result is kept apart from an error
 * returned by the work itself. ShellHost holds a plain reference, so the shell must outlive it.
 */
#include "remote/bindings.hpp"

#include "config/assets.hpp"
#include "db/db_state.hpp"
#include "db/settings.hpp"
#include "db/songs.hpp"
#include "remote/log.hpp"
#include "shell/shell.hpp"

namespace remote {

namespace {

constexpr const char* MAIN = "main";
constexpr uint32_t SEARCH_LIMIT = 50;

}

bool ShellHost::emit(const char* event, const nlohmann::ordered_json& payload)
{
    auto sent = m_shell.try_emit_to(MAIN, event, payload);
    if (!sent) {
        log(std::string("emit ") + event + " failed: " + printable(sent.error()));
        return false;
    }
    return true;
}

bool ShellHost::emit_command(const protocol::Json& payload)
{
    return emit("remote-command", nlohmann::ordered_json(payload));
}

void ShellHost::emit_devices(uint64_t count)
{
    // The result is dropped here and in the three methods below: a notice that cannot be delivered
    // has no caller waiting for it.
    emit("remote-devices", nlohmann::ordered_json { { "count", count } });
}

void ShellHost::emit_code_rotated()
{
    emit("remote-code-rotated", nlohmann::ordered_json::object());
}

void ShellHost::emit_interface_lost()
{
    emit("remote-interface-lost", nlohmann::ordered_json::object());
}

void ShellHost::emit_info(const nlohmann::ordered_json& info)
{
    emit("remote-info", info);
}

std::optional<std::string> ShellAssets::get(std::string_view path)
{
    // The table's keys begin with a slash and the names passed in do not: "assets/a.js" is looked
    // up as "/assets/a.js".
    auto asset = config::assets::get_exact("/" + std::string(path));
    if (!asset)
        return std::nullopt;
    return std::move(asset->bytes);
}

Result<protocol::Json> DbLibrary::search(const std::string& query)
{
    if (!m_db)
        return make_error("db unavailable");
    auto outcome = m_db->with_db_or_skip([&](db::sqlite::Connection& conn) -> Result<protocol::Json> {
        auto found = TRY(db::songs::search_songs(conn, query, db::songs::ALL_CATEGORIES, SEARCH_LIMIT, 0));
        auto settings = TRY(db::settings::get_all_settings(conn));
        // Numbers are hidden when the setting is exactly "false"; a missing setting or other text
        // shows them.
        auto shown = settings.find("showSongNumber");
        bool numbers = shown == settings.end() || shown->second != "false";
        protocol::Json songs = protocol::Json::array();
        // The bound is applied again here, so the answer holds at most 50 songs whatever number
        // the search returned.
        for (size_t i = 0; i < found.songs.size() && i < SEARCH_LIMIT; ++i) {
            const auto& song = found.songs[i];
            protocol::Json entry = protocol::Json::object();
            entry["id"] = song.id;
            entry["title"] = song.title;
            entry["collection"] = song.collection;
            // The member is present in each entry, null when numbers are hidden or the song has
            // none, so readers need not test for it.
            entry["number"] = numbers && song.number ? protocol::Json(*song.number) : protocol::Json(nullptr);
            songs.push_back(std::move(entry));
        }
        return protocol::Json { { "songs", std::move(songs) } };
    });
    if (!outcome)
        return make_error("db unavailable");
    // This may still carry an error from one of the queries, which passes to the caller unchanged.
    return std::move(*outcome);
}

// There are three outcomes: an error when the database cannot answer, an empty optional when no
// song has this id, and otherwise the song as JSON.
Result<std::optional<protocol::Json>> DbLibrary::song(int64_t id)
{
    if (!m_db)
        return make_error("db unavailable");
    auto outcome = m_db->with_db_or_skip([&](db::sqlite::Connection& conn) -> Result<std::optional<protocol::Json>> {
        auto found = TRY(db::songs::get_song_by_id(conn, id));
        if (!found)
            return std::optional<protocol::Json>();
        return std::optional<protocol::Json>(db::song_to_json(*found));
    });
    if (!outcome)
        return make_error("db unavailable");
    return std::move(*outcome);
}

std::optional<std::string> DbStore::get(const std::string& key)
{
    if (!m_db)
        return std::nullopt;
    auto outcome = m_db->with_db_or_skip(
        [&](db::sqlite::Connection& conn) -> Result<std::optional<std::string>> { return db::settings::get_setting(conn, key); });
    // A skipped call and a failed query both read as "no value", so callers cannot tell them from
    // a key that was not set; set() does report such failures.
    if (!outcome || !*outcome)
        return std::nullopt;
    // The first dereference opens the result of with_db_or_skip, the second the query's Result,
    // leaving the optional value.
    return **outcome;
}

VoidResult DbStore::set(const std::string& key, const std::string& value)
{
    if (!m_db)
        return make_error("db unavailable");
    auto outcome
        = m_db->with_db_or_skip([&](db::sqlite::Connection& conn) -> VoidResult { return db::settings::set_setting(conn, key, value); });
    if (!outcome)
        return make_error("db unavailable");
    return *outcome;
}

}
