/*
 * Reads songs and collections from the database, turns them into JSON and applies edits to them.
 * Rows pass through read_song, which checks column types strictly before filling a Song, and on
 * the way out fill_song repairs the text for JSON. Inner helpers return bare reasons, and the
 * public functions put their Portuguese prefix in front. Adding and updating share a path: trim
 * the title, reject an empty one, resolve the collection name to an id, then write with the
 * override flag set.
 */
#include "db/songs.hpp"

#include "util/unicode.hpp"

#include <climits>

namespace db {

namespace {

using ordered_json = nlohmann::ordered_json;

std::string clean(const std::string& text)
{
    return util::unicode::sanitize_utf8(text);
}

// Json is a template parameter so that one body serves both the ordered and the key-sorted JSON
// type.
template<class Json>
Json opt_text_json(const std::optional<std::string>& text)
{
    return text ? Json(clean(*text)) : Json(nullptr);
}

// The order of assignments is the key order in ordered_json output, so moving a line here changes
// what to_json writes. The nlohmann::json variant sorts its keys and is not affected.
template<class Json>
void fill_song(Json& out, const Song& song)
{
    out["id"] = song.id;
    out["title"] = clean(song.title);
    out["content"] = clean(song.content);
    out["collection"] = clean(song.collection);
    out["apiId"] = opt_text_json<Json>(song.api_id);
    out["number"] = song.number ? Json(*song.number) : Json(nullptr);
    out["themeName"] = opt_text_json<Json>(song.theme_name);
    out["isOverride"] = song.is_override;
    out["addedAt"] = opt_text_json<Json>(song.added_at);
    out["audioUrl"] = opt_text_json<Json>(song.audio_url);
    // An absent subtitle becomes null while a present but empty one becomes [], so the two stay
    // distinct for the reader.
    if (song.subtitle) {
        Json lines = Json::array();
        for (const auto& line : *song.subtitle)
            lines.push_back(clean(line));
        out["subtitle"] = std::move(lines);
    } else {
        out["subtitle"] = nullptr;
    }
}

}

ordered_json to_json(const Song& song)
{
    ordered_json out = ordered_json::object();
    fill_song(out, song);
    return out;
}

nlohmann::json song_to_json(const Song& song)
{
    nlohmann::json out = nlohmann::json::object();
    fill_song(out, song);
    return out;
}

}

namespace db::songs {

namespace {

const char* type_name(int type)
{
    switch (type) {
    case SQLITE_INTEGER:
        return "Integer";
    case SQLITE_FLOAT:
        return "Real";
    case SQLITE_TEXT:
        return "Text";
    case SQLITE_BLOB:
        return "Blob";
    default:
        return "Null";
    }
}

// Builds the reason from the value's actual type, so a NULL in column 1 gives "Invalid column type
// Null at index: 1" followed by the column's name. SQLite may return no name, hence the "?".
std::unexpected<std::string> bad_column(const sqlite::Statement& stmt, int column)
{
    const char* name = sqlite3_column_name(stmt.get(), column);
    return make_error(std::string("Invalid column type ") + type_name(sqlite3_column_type(stmt.get(), column))
        + " at index: " + std::to_string(column) + ", name: " + (name ? name : "?"));
}

// Checks the type first, because text() alone would convert a number to text and a NULL to an
// empty string.
Result<std::string> read_text(const sqlite::Statement& stmt, int column)
{
    if (sqlite3_column_type(stmt.get(), column) != SQLITE_TEXT)
        return bad_column(stmt, column);
    return stmt.text(column);
}

// NULL means absent and text means present; a number or blob is an error, not a converted value.
Result<std::optional<std::string>> read_opt_text(const sqlite::Statement& stmt, int column)
{
    int type = sqlite3_column_type(stmt.get(), column);
    if (type == SQLITE_NULL)
        return std::optional<std::string>();
    if (type != SQLITE_TEXT)
        return bad_column(stmt, column);
    return std::optional<std::string>(stmt.text(column));
}

std::optional<std::vector<std::string>> parse_subtitle(const std::string& text)
{
    // The false turns exceptions off: malformed input comes back as a discarded value, tested on
    // the next line.
    auto parsed = nlohmann::json::parse(text, nullptr, false);
    if (parsed.is_discarded() || !parsed.is_array())
        return std::nullopt;
    std::vector<std::string> lines;
    lines.reserve(parsed.size());
    for (const auto& line : parsed) {
        // One element of another type rejects the whole list: ["a", 1] gives nullopt, while []
        // gives an empty list.
        if (!line.is_string())
            return std::nullopt;
        lines.push_back(line.get<std::string>());
    }
    return lines;
}

}

Result<Song> read_song(const sqlite::Statement& stmt, int first, int extra_after_collection)
{
    auto* raw = stmt.get();
    Song song;
    if (sqlite3_column_type(raw, first) != SQLITE_INTEGER)
        return bad_column(stmt, first);
    song.id = stmt.int64(first);
    song.title = TRY(read_text(stmt, first + 1));
    song.content = TRY(read_text(stmt, first + 2));
    song.collection = TRY(read_text(stmt, first + 3));
    // The first four columns are fixed and the rest are counted from c. With first 0 and no
    // extras, c is 4 and the subtitle is column 10; with one extra column after the collection,
    // that column is 4, c is 5 and the subtitle is column 11. A change to SONG_COLUMNS must be
    // matched here.
    int c = first + 4 + extra_after_collection;
    song.api_id = TRY(read_opt_text(stmt, c));
    // Integer fills the number and NULL leaves it absent; a real or a text fails the whole song.
    int number_type = sqlite3_column_type(raw, c + 1);
    if (number_type == SQLITE_INTEGER)
        song.number = stmt.int64(c + 1);
    else if (number_type != SQLITE_NULL)
        return bad_column(stmt, c + 1);
    song.theme_name = TRY(read_opt_text(stmt, c + 2));
    // Unlike the other columns, a wrong type here is no error and leaves the default false. An
    // integer must also fit 32 bits: 1 gives true, but 4294967296 gives false although it is not
    // zero.
    if (sqlite3_column_type(raw, c + 3) == SQLITE_INTEGER) {
        int64_t value = stmt.int64(c + 3);
        song.is_override = value >= INT32_MIN && value <= INT32_MAX && value != 0;
    }
    song.added_at = TRY(read_opt_text(stmt, c + 4));
    song.audio_url = TRY(read_opt_text(stmt, c + 5));
    auto subtitle = TRY(read_opt_text(stmt, c + 6));
    // Text that parse_subtitle rejects costs only the subtitle; the song itself still loads.
    if (subtitle)
        song.subtitle = parse_subtitle(*subtitle);
    return song;
}

nlohmann::ordered_json to_json(const CollectionInfo& info)
{
    nlohmann::ordered_json out = nlohmann::ordered_json::object();
    out["name"] = util::unicode::sanitize_utf8(info.name);
    out["song_count"] = info.song_count;
    return out;
}

nlohmann::ordered_json to_json(const SearchResult& result)
{
    nlohmann::ordered_json songs = nlohmann::ordered_json::array();
    for (const auto& song : result.songs)
        songs.push_back(db::to_json(song));
    nlohmann::ordered_json out = nlohmann::ordered_json::object();
    out["songs"] = std::move(songs);
    out["total_count"] = result.total_count;
    return out;
}

Result<int64_t> get_or_create_collection(sqlite::Connection& conn, std::string_view name)
{
    {
        // The inner block finalizes the lookup before the insert is prepared. On a match, the id
        // is read while the statement is still alive.
        auto select = TRY(sqlite::Statement::prepare(conn, "SELECT id FROM collections WHERE name = ?1"));
        select.bind(1, name);
        if (TRY(select.step()))
            return select.int64(0);
    }
    auto insert = TRY(sqlite::Statement::prepare(conn, "INSERT INTO collections (name) VALUES (?1)"));
    insert.bind(1, name);
    TRY_VOID(insert.run());
    // Must be read straight after the insert, since another insert on this connection would
    // replace the value.
    return conn.last_insert_rowid();
}

Result<std::vector<CollectionInfo>> load_collections(sqlite::Connection& conn)
{
    // LEFT JOIN keeps collections without songs, and COUNT(s.id) skips the NULL such a row
    // carries, so they report 0. COUNT(*) would report 1.
    auto stmt = sqlite::Statement::prepare(conn,
        "SELECT c.name, COUNT(s.id) as song_count\n"
        "FROM collections c\n"
        "LEFT JOIN songs s ON s.collection_id = c.id\n"
        "GROUP BY c.id, c.name\n"
        "ORDER BY c.name");
    if (!stmt)
        return error_with("Erro ao preparar query de coleções", stmt.error());
    std::vector<CollectionInfo> list;
    while (true) {
        auto row = stmt->step();
        if (!row)
            return error_with("Erro ao ler coleção", row.error());
        if (!*row)
            break;
        auto name = read_text(*stmt, 0);
        if (!name)
            return error_with("Erro ao ler coleção", name.error());
        list.push_back({ std::move(*name), stmt->int64(1) });
    }
    return list;
}

Result<std::optional<Song>> get_song_by_id(sqlite::Connection& conn, int64_t id)
{
    // Only constants are joined into the SQL; the id is bound. The inner join means a song whose
    // collection row is missing is reported as absent.
    auto stmt = sqlite::Statement::prepare(conn,
        std::string("SELECT ") + SONG_COLUMNS
            + "\nFROM songs s\nJOIN collections c ON s.collection_id = c.id\nWHERE s.id = ?1");
    if (!stmt)
        return error_with("Erro ao preparar busca por id", stmt.error());
    stmt->bind(1, id);
    auto row = stmt->step();
    if (!row)
        return error_with("Erro ao ler música", row.error());
    if (!*row)
        return std::optional<Song>();
    auto song = read_song(*stmt);
    if (!song)
        return error_with("Erro ao ler música", song.error());
    return std::optional<Song>(std::move(*song));
}

namespace {

constexpr const char* EMPTY_TITLE = "Título não pode ser vazio";

std::string duplicate_text(std::string_view title)
{
    return "Já existe um louvor com o título '" + std::string(title) + "' nesta coleção";
}

std::string not_found_text(int64_t id)
{
    return "Louvor com id " + std::to_string(id) + " não encontrado";
}

// Adds the prefix that get_or_create_collection leaves to its caller. An unknown name creates the
// collection, so editing a song can add a row to collections.
Result<int64_t> collection_for_edit(sqlite::Connection& conn, std::string_view name)
{
    auto id = get_or_create_collection(conn, name);
    if (!id)
        return error_with("Erro ao buscar/criar coleção", id.error());
    return *id;
}

}

VoidResult add_song(sqlite::Connection& conn, std::string_view title, std::string_view content,
    std::string_view collection_name, std::optional<int64_t> number)
{
    auto trimmed = util::unicode::trim_whitespace(title);
    // Tested before the collection is resolved, so a blank title creates no collection.
    if (trimmed.empty())
        return make_error(EMPTY_TITLE);
    int64_t collection_id = TRY(collection_for_edit(conn, collection_name));
    auto insert = sqlite::Statement::prepare(conn,
        "INSERT INTO songs (title, content, collection_id, number, override) VALUES (?1, ?2, ?3, ?4, 1)");
    if (!insert)
        return error_with("Erro ao inserir louvor", insert.error());
    insert->bind(1, trimmed).bind(2, content).bind(3, collection_id).bind(4, number);
    if (auto done = insert->run(); !done) {
        // Read right after the failed run, before another call on the connection can overwrite the
        // code. The extended code separates a uniqueness conflict, which gets the duplicate
        // message, from other constraint failures, which keep SQLite's text.
        if (sqlite3_extended_errcode(conn.get()) == SQLITE_CONSTRAINT_UNIQUE)
            return make_error(duplicate_text(trimmed));
        return error_with("Erro ao inserir louvor", done.error());
    }
    return {};
}

VoidResult update_song(sqlite::Connection& conn, int64_t id, std::string_view new_title, std::string_view content,
    std::string_view collection_name, std::optional<int64_t> number)
{
    auto trimmed = util::unicode::trim_whitespace(new_title);
    if (trimmed.empty())
        return make_error(EMPTY_TITLE);
    int64_t collection_id = TRY(collection_for_edit(conn, collection_name));
    {
        // Looks for another song with this title in the target collection. NOCASE folds ASCII
        // letters only, so "Salmo" matches "SALMO" but "É" does not match "é". Excluding the
        // song's own id lets it keep its title or change just the case.
        auto check = sqlite::Statement::prepare(conn,
            "SELECT COUNT(*) > 0 FROM songs WHERE title = ?1 COLLATE NOCASE AND collection_id = ?2 AND id != ?3");
        if (!check)
            return error_with("Erro ao verificar duplicata", check.error());
        check->bind(1, trimmed).bind(2, collection_id).bind(3, id);
        auto row = check->step();
        if (!row)
            return error_with("Erro ao verificar duplicata", row.error());
        if (*row && check->int64(0) != 0)
            return make_error(duplicate_text(trimmed));
    }
    auto update = sqlite::Statement::prepare(conn,
        "UPDATE songs SET title = ?1, content = ?2, collection_id = ?3, number = ?4, override = 1 WHERE id = ?5");
    if (!update)
        return error_with("Erro ao atualizar louvor", update.error());
    update->bind(1, trimmed).bind(2, content).bind(3, collection_id).bind(4, number).bind(5, id);
    if (auto done = update->run(); !done)
        return error_with("Erro ao atualizar louvor", done.error());
    // SQLite counts the rows the WHERE matched, even when the new values equal the old ones, so
    // zero means that no song has this id.
    if (conn.changes() == 0)
        return make_error(not_found_text(id));
    return {};
}

VoidResult delete_song(sqlite::Connection& conn, int64_t id)
{
    auto del = sqlite::Statement::prepare(conn, "DELETE FROM songs WHERE id = ?1");
    if (!del)
        return error_with("Erro ao deletar louvor", del.error());
    del->bind(1, id);
    if (auto done = del->run(); !done)
        return error_with("Erro ao deletar louvor", done.error());
    // Deleting an absent id is no error in SQL; only the row count reveals it, and it must be read
    // before another write on the connection.
    if (conn.changes() == 0)
        return make_error(not_found_text(id));
    return {};
}

}
