#include "db/songs.hpp"

#include "util/unicode.hpp"

#include <array>
#include <charconv>

namespace db::songs {

namespace {

constexpr std::array<std::string_view, 35> STOP_WORDS = { "a", "o", "os", "as", "de", "do", "da", "dos", "das", "em",
    "no", "na", "nos", "nas", "com", "para", "por", "um", "uma", "uns", "umas", "e", "ou", "que", "se", "à", "às", "é",
    "num", "numa", "pra", "pelo", "pela", "ao", "aos" };

bool is_stop_word(std::string_view word)
{
    std::string lower = util::unicode::to_lower(word);
    for (auto stop : STOP_WORDS) {
        if (lower == stop)
            return true;
    }
    return false;
}

bool is_removed_from_query(char32_t c)
{
    switch (c) {
    case U'"':
    case U'(':
    case U')':
    case U'*':
    case U':':
    case U'\\':
    case U'^':
    case U'{':
    case U'}':
        return true;
    default:
        return false;
    }
}

bool all_ascii_digits(std::string_view text)
{
    if (text.empty())
        return false;
    for (char c : text) {
        if (c < '0' || c > '9')
            return false;
    }
    return true;
}

constexpr const char* NUMBER_SQL = "SELECT s.id, s.title, s.content, c.name, COUNT(*) OVER() as total_count,\n"
                                   "s.api_id, s.number, s.theme_name, s.override, s.added_at, s.audio_url, s.subtitle\n"
                                   "FROM songs s\n"
                                   "JOIN collections c ON s.collection_id = c.id\n"
                                   "WHERE CAST(s.number AS TEXT) LIKE ?1||'%'\n"
                                   "AND (c.name = ?2 OR ?2 = 'Todas')\n"
                                   "ORDER BY (s.number = ?3) DESC, s.number ASC, s.title ASC\n"
                                   "LIMIT ?4 OFFSET ?5";

// NUMBER_SQL selecting only the song id and the window count.
constexpr const char* NUMBER_IDS_SQL = "SELECT s.id, COUNT(*) OVER() as total_count\n"
                                       "FROM songs s\n"
                                       "JOIN collections c ON s.collection_id = c.id\n"
                                       "WHERE CAST(s.number AS TEXT) LIKE ?1||'%'\n"
                                       "AND (c.name = ?2 OR ?2 = 'Todas')\n"
                                       "ORDER BY (s.number = ?3) DESC, s.number ASC, s.title ASC\n"
                                       "LIMIT ?4 OFFSET ?5";

constexpr const char* COUNT_SQL = "SELECT COUNT(*)\n"
                                  "FROM songs_fts fts\n"
                                  "JOIN songs s ON fts.rowid = s.id\n"
                                  "JOIN collections c ON s.collection_id = c.id\n"
                                  "WHERE songs_fts MATCH ?1\n"
                                  "AND (c.name = ?2 OR ?2 = 'Todas')";

constexpr const char* RANKED_SQL = "WITH title_matches AS (\n"
                                   "SELECT rowid FROM songs_fts WHERE songs_fts MATCH ?5\n"
                                   ")\n"
                                   "SELECT s.id, s.title, s.content, c.name,\n"
                                   "s.api_id, s.number, s.theme_name, s.override, s.added_at, s.audio_url, s.subtitle\n"
                                   "FROM songs_fts fts\n"
                                   "JOIN songs s ON fts.rowid = s.id\n"
                                   "JOIN collections c ON s.collection_id = c.id\n"
                                   "LEFT JOIN title_matches tm ON tm.rowid = fts.rowid\n"
                                   "WHERE songs_fts MATCH ?1\n"
                                   "AND (c.name = ?2 OR ?2 = 'Todas')\n"
                                   "ORDER BY\n"
                                   "CASE\n"
                                   "WHEN pt_normalize(s.title) = pt_normalize(?6) THEN 0\n"
                                   "WHEN tm.rowid IS NOT NULL THEN 1\n"
                                   "ELSE 2\n"
                                   "END,\n"
                                   "bm25(songs_fts, 25.0, 1.0), s.number IS NULL, s.number ASC, s.title ASC\n"
                                   "LIMIT ?3 OFFSET ?4";

constexpr const char* LISTING_SQL = "SELECT s.id, s.title, s.content, c.name, COUNT(*) OVER() as total_count,\n"
                                    "s.api_id, s.number, s.theme_name, s.override, s.added_at, s.audio_url, s.subtitle\n"
                                    "FROM songs s\n"
                                    "JOIN collections c ON s.collection_id = c.id\n"
                                    "WHERE (c.name = ?1 OR ?1 = 'Todas')\n"
                                    "ORDER BY s.number IS NULL, s.number ASC, s.title ASC\n"
                                    "LIMIT ?2 OFFSET ?3";

// LISTING_SQL without the song columns: the same rows, order and window count,
// but the window and the sort carry ids instead of whole lyrics.
constexpr const char* LISTING_IDS_SQL = "SELECT s.id, COUNT(*) OVER() as total_count\n"
                                        "FROM songs s\n"
                                        "JOIN collections c ON s.collection_id = c.id\n"
                                        "WHERE (c.name = ?1 OR ?1 = 'Todas')\n"
                                        "ORDER BY s.number IS NULL, s.number ASC, s.title ASC\n"
                                        "LIMIT ?2 OFFSET ?3";

constexpr const char* SONG_BY_ID_SQL = "SELECT s.id, s.title, s.content, c.name,\n"
                                       "s.api_id, s.number, s.theme_name, s.override, s.added_at, s.audio_url, s.subtitle\n"
                                       "FROM songs s\n"
                                       "JOIN collections c ON s.collection_id = c.id\n"
                                       "WHERE s.id = ?1";

// RANKED_SQL selecting only the song id.
constexpr const char* RANKED_IDS_SQL = "WITH title_matches AS (\n"
                                       "SELECT rowid FROM songs_fts WHERE songs_fts MATCH ?5\n"
                                       ")\n"
                                       "SELECT s.id\n"
                                       "FROM songs_fts fts\n"
                                       "JOIN songs s ON fts.rowid = s.id\n"
                                       "JOIN collections c ON s.collection_id = c.id\n"
                                       "LEFT JOIN title_matches tm ON tm.rowid = fts.rowid\n"
                                       "WHERE songs_fts MATCH ?1\n"
                                       "AND (c.name = ?2 OR ?2 = 'Todas')\n"
                                       "ORDER BY\n"
                                       "CASE\n"
                                       "WHEN pt_normalize(s.title) = pt_normalize(?6) THEN 0\n"
                                       "WHEN tm.rowid IS NOT NULL THEN 1\n"
                                       "ELSE 2\n"
                                       "END,\n"
                                       "bm25(songs_fts, 25.0, 1.0), s.number IS NULL, s.number ASC, s.title ASC\n"
                                       "LIMIT ?3 OFFSET ?4";

// Reads the songs of a page of ids, in the order given.
Result<std::vector<Song>> songs_by_ids(sqlite::Connection& conn, const std::vector<int64_t>& ids, const char* prepare_text)
{
    std::vector<Song> songs;
    if (ids.empty())
        return songs;
    auto stmt = sqlite::Statement::prepare(conn, SONG_BY_ID_SQL);
    if (!stmt)
        return error_with(prepare_text, stmt.error());
    songs.reserve(ids.size());
    for (int64_t id : ids) {
        stmt->reset();
        stmt->bind(1, id);
        auto row = stmt->step();
        if (!row)
            return error_with("Erro ao ler resultado", row.error());
        if (!*row)
            continue; // cannot happen under the lock: the id was just read
        auto song = read_song(*stmt);
        if (!song)
            return error_with("Erro ao ler resultado", song.error());
        songs.push_back(std::move(*song));
    }
    return songs;
}

// Reads every row of a statement whose song columns carry the window count after
// the collection name.
Result<SearchResult> read_counted_rows(sqlite::Statement& stmt)
{
    SearchResult result;
    while (true) {
        auto row = stmt.step();
        if (!row)
            return error_with("Erro ao ler resultado", row.error());
        if (!*row)
            break;
        if (sqlite3_column_type(stmt.get(), 4) != SQLITE_INTEGER)
            return error_with("Erro ao ler resultado", "Invalid column type at index: 4, name: total_count");
        result.total_count = stmt.int64(4);
        auto song = read_song(stmt, 0, 1);
        if (!song)
            return error_with("Erro ao ler resultado", song.error());
        result.songs.push_back(std::move(*song));
    }
    return result;
}

// Reads the (id, window count) rows of an ids statement, then the page's songs.
Result<SearchResult> read_counted_ids(sqlite::Connection& conn, sqlite::Statement& stmt, const char* prepare_text)
{
    std::vector<int64_t> ids;
    SearchResult result;
    while (true) {
        auto row = stmt.step();
        if (!row)
            return error_with("Erro ao ler resultado", row.error());
        if (!*row)
            break;
        ids.push_back(stmt.int64(0));
        result.total_count = stmt.int64(1);
    }
    result.songs = TRY(songs_by_ids(conn, ids, prepare_text));
    return result;
}

Result<SearchResult> search_number(sqlite::Connection& conn, std::string_view digits, std::string_view category,
    uint32_t limit, uint32_t offset, SearchPlan plan)
{
    int64_t number = 0;
    auto [end, ec] = std::from_chars(digits.data(), digits.data() + digits.size(), number);
    if (ec != std::errc() || end != digits.data() + digits.size())
        number = 0;
    bool direct = plan == SearchPlan::Direct;
    auto stmt = sqlite::Statement::prepare(conn, direct ? NUMBER_SQL : NUMBER_IDS_SQL);
    if (!stmt)
        return error_with("Erro ao preparar busca por número", stmt.error());
    stmt->bind(1, digits).bind(2, category).bind(3, number).bind(4, static_cast<int64_t>(limit)).bind(5,
        static_cast<int64_t>(offset));
    if (direct)
        return read_counted_rows(*stmt);
    return read_counted_ids(conn, *stmt, "Erro ao preparar busca por número");
}

Result<SearchResult> search_full_text(sqlite::Connection& conn, std::string_view trimmed, const std::string& fts_query,
    std::string_view category, uint32_t limit, uint32_t offset, SearchPlan plan)
{
    SearchResult result;
    {
        auto count = sqlite::Statement::prepare(conn, COUNT_SQL);
        if (!count)
            return error_with("Erro ao contar resultados", count.error());
        count->bind(1, fts_query).bind(2, category);
        auto row = count->step();
        if (!row)
            return error_with("Erro ao contar resultados", row.error());
        result.total_count = *row ? count->int64(0) : 0;
    }
    std::string title_filter = "title: (" + fts_query + ")";
    if (auto registered = register_pt_normalize(conn); !registered)
        return error_with("Erro ao registrar pt_normalize", registered.error());
    bool direct = plan == SearchPlan::Direct;
    auto stmt = sqlite::Statement::prepare(conn, direct ? RANKED_SQL : RANKED_IDS_SQL);
    if (!stmt)
        return error_with("Erro ao preparar busca", stmt.error());
    stmt->bind(1, fts_query)
        .bind(2, category)
        .bind(3, static_cast<int64_t>(limit))
        .bind(4, static_cast<int64_t>(offset))
        .bind(5, title_filter)
        .bind(6, trimmed);
    std::vector<int64_t> ids;
    while (true) {
        auto row = stmt->step();
        if (!row)
            return error_with("Erro ao ler resultado", row.error());
        if (!*row)
            break;
        if (!direct) {
            ids.push_back(stmt->int64(0));
            continue;
        }
        auto song = read_song(*stmt);
        if (!song)
            return error_with("Erro ao ler resultado", song.error());
        result.songs.push_back(std::move(*song));
    }
    if (!direct)
        result.songs = TRY(songs_by_ids(conn, ids, "Erro ao preparar busca"));
    return result;
}

}

Result<SearchResult> list_songs(
    sqlite::Connection& conn, std::string_view category, uint32_t limit, uint32_t offset, SearchPlan plan)
{
    bool direct = plan == SearchPlan::Direct;
    auto stmt = sqlite::Statement::prepare(conn, direct ? LISTING_SQL : LISTING_IDS_SQL);
    if (!stmt)
        return error_with("Erro ao preparar listagem", stmt.error());
    stmt->bind(1, category).bind(2, static_cast<int64_t>(limit)).bind(3, static_cast<int64_t>(offset));
    if (direct)
        return read_counted_rows(*stmt);
    return read_counted_ids(conn, *stmt, "Erro ao preparar listagem");
}

std::string sanitize_fts_query(std::string_view query)
{
    std::string kept;
    kept.reserve(query.size());
    size_t pos = 0;
    while (pos < query.size()) {
        size_t start = pos;
        char32_t c = util::unicode::next_code_point(query, pos);
        if (!is_removed_from_query(c))
            kept.append(query.substr(start, pos - start));
    }
    auto words = util::unicode::split_whitespace(kept);
    if (words.empty())
        return {};
    std::vector<std::string_view> chosen;
    for (auto word : words) {
        if (!is_stop_word(word))
            chosen.push_back(word);
    }
    if (chosen.empty())
        chosen = words;
    std::string out;
    for (auto word : chosen) {
        if (!out.empty())
            out += ' ';
        out += '"';
        out.append(word);
        out += "\"*";
    }
    return out;
}

Result<SearchResult> search_songs(sqlite::Connection& conn, std::string_view query, std::string_view category,
    uint32_t limit, uint32_t offset, SearchPlan plan)
{
    auto trimmed = util::unicode::trim_whitespace(query);
    if (all_ascii_digits(trimmed))
        return search_number(conn, trimmed, category, limit, offset, plan);
    std::string fts_query = sanitize_fts_query(trimmed);
    if (!fts_query.empty())
        return search_full_text(conn, trimmed, fts_query, category, limit, offset, plan);
    return list_songs(conn, category, limit, offset, plan);
}

}
