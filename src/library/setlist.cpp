/*
 * Turns the entries of a setlist into local songs in two rounds of lookup. import_setlist
 * downloads the entries and passes them to match_setlist, which asks for songs by service id and
 * then asks by title for the entries that round left over. Both queries are built, bound and read
 * by the shared lookup function. The answer is put together in a final pass over the entries, and
 * to_json renders it for output.
 */
#include "library/setlist.hpp"

#include "util/unicode.hpp"

#include <unordered_map>
#include <unordered_set>

namespace library {

nlohmann::ordered_json to_json(const ImportSetlistResult& result)
{
    nlohmann::ordered_json songs = nlohmann::ordered_json::array();
    for (const auto& song : result.songs)
        songs.push_back(db::to_json(song));
    nlohmann::ordered_json titles = nlohmann::ordered_json::array();
    // These titles come from the service, and nlohmann's dump throws on text that is not valid
    // UTF-8, so they are sanitized first.
    for (const auto& title : result.not_found_titles)
        titles.push_back(util::unicode::sanitize_utf8(title));
    nlohmann::ordered_json out = nlohmann::ordered_json::object();
    out["songs"] = std::move(songs);
    out["notFoundTitles"] = std::move(titles);
    return out;
}

}

namespace library::setlist {

namespace {

using db::sqlite::Statement;

struct LookupTexts {
    const char* prepare;
    const char* bind;
};

// For 3 it gives "?, ?, ?", and for 0 the empty text, which lookup never asks for.
std::string placeholders(size_t count)
{
    std::string list;
    for (size_t i = 0; i < count; ++i)
        list += i == 0 ? "?" : ", ?";
    return list;
}

// The where text must end in IN, because the bracketed parameter list is put straight after it and
// the tail follows. Both go into the SQL verbatim, so they have to be constant text; the values
// themselves are only bound.
Result<std::vector<db::Song>> lookup(db::sqlite::Connection& conn, const std::vector<std::string>& values,
    std::string_view where, std::string_view tail, const LookupTexts& texts)
{
    std::vector<db::Song> songs;
    if (values.empty())
        return songs;
    std::string sql = std::string("SELECT ") + db::songs::SONG_COLUMNS
        + "\n FROM songs s\n JOIN collections c ON s.collection_id = c.id\n " + std::string(where) + " ("
        + placeholders(values.size()) + ")" + std::string(tail);
    auto stmt = Statement::prepare(conn, sql);
    if (!stmt)
        return error_with(texts.prepare, stmt.error());
    for (size_t i = 0; i < values.size(); ++i) {
        const auto& value = values[i];
        // SQLite numbers parameters from 1, so values[0] goes to parameter 1. SQLITE_TRANSIENT
        // makes SQLite take its own copy of the text.
        int rc = sqlite3_bind_text64(stmt->get(), static_cast<int>(i + 1), value.data(), value.size(), SQLITE_TRANSIENT, SQLITE_UTF8);
        if (rc != SQLITE_OK)
            return error_with(texts.bind, sqlite3_errstr(rc));
    }
    while (true) {
        auto row = stmt->step();
        if (!row)
            return error_with("Erro ao ler resultado", row.error());
        if (!*row)
            break;
        auto song = db::songs::read_song(*stmt);
        if (!song)
            return error_with("Erro ao ler resultado", song.error());
        songs.push_back(std::move(*song));
    }
    return songs;
}

}

Result<std::vector<db::Song>> find_songs_by_api_ids(db::sqlite::Connection& conn, const std::vector<std::string>& ids)
{
    return lookup(conn, ids, "WHERE s.api_id IN", "",
        { "Erro ao preparar busca por api_ids", "Erro ao executar busca por api_ids" });
}

Result<std::vector<db::Song>> find_songs_by_titles(db::sqlite::Connection& conn, const std::vector<std::string>& titles)
{
    return lookup(conn, titles, "WHERE s.title COLLATE NOCASE IN", "\n AND s.api_id IS NULL\n ORDER BY LOWER(s.title), c.name, s.id",
        { "Erro ao preparar busca por títulos", "Erro ao executar busca por títulos" });
}

std::string title_key(std::string_view title)
{
    return util::unicode::to_lower(util::unicode::trim_whitespace(title));
}

Result<ImportSetlistResult> match_setlist(db::sqlite::Connection& conn, const std::vector<SetlistItem>& items)
{
    std::vector<std::string> ids;
    ids.reserve(items.size());
    for (const auto& item : items)
        ids.push_back(item.id);
    auto by_id_list = TRY(find_songs_by_api_ids(conn, ids));
    std::unordered_map<std::string, db::Song> by_id;
    for (auto& song : by_id_list) {
        if (song.api_id)
            by_id.insert_or_assign(*song.api_id, std::move(song));
    }

    std::vector<std::string> titles;
    std::unordered_set<std::string> keys_seen;
    for (const auto& item : items) {
        if (by_id.contains(item.id))
            continue;
        // Entries whose titles share a key, such as " Paz " and "paz", use one parameter; the
        // trimmed form of the first is sent.
        if (keys_seen.insert(title_key(item.title)).second)
            titles.emplace_back(util::unicode::trim_whitespace(item.title));
    }
    std::unordered_map<std::string, std::vector<db::Song>> by_title;
    if (!titles.empty()) {
        auto found = TRY(find_songs_by_titles(conn, titles));
        for (auto& song : found) {
            // The key is taken before the move, which may leave song.title empty.
            auto key = title_key(song.title);
            by_title[key].push_back(std::move(song));
        }
    }

    ImportSetlistResult result;
    // Walking the entries again keeps the setlist's order. Songs are copied out of the maps, not
    // moved, because a setlist may hold the same entry twice.
    for (const auto& item : items) {
        if (auto it = by_id.find(item.id); it != by_id.end()) {
            result.songs.push_back(it->second);
            continue;
        }
        auto it = by_title.find(title_key(item.title));
        // Two songs with one title, say in different collections, give no way to choose, so the
        // entry is reported as not found.
        if (it != by_title.end() && it->second.size() == 1)
            result.songs.push_back(it->second.front());
        else
            result.not_found_titles.push_back(item.title);
    }
    return result;
}

Result<ImportSetlistResult> import_setlist(db::DbState& db, net::HttpClient& client, const ServiceConfig& service,
    std::string_view setlist_id, std::chrono::milliseconds timeout)
{
    auto items = TRY(api::fetch_setlist(client, service, setlist_id, timeout));
    return db.with_db([&](db::sqlite::Connection& conn) { return match_setlist(conn, items); });
}

}
