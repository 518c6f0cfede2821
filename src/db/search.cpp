#include "db/songs.hpp"

#include "util/unicode.hpp"

#include <algorithm>
#include <array>
#include <charconv>
#include <cmath>
#include <cstdint>
#include <optional>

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
    // FTS5 reads its query only up to a U+0000, which a phone's JSON can carry.
    case U'\0':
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

// NUMBER_SQL selecting only the song id and the window count. The number test
// reads every row of the table, so the page and its count come from one scan
// here (a separate count would scan again).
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

// The ranked search shares its frame between the full statement and the one
// that selects only ids, so the two can never order rows differently.
#define RANKED_WITH_SQL \
    "WITH title_matches AS (\n" \
    "SELECT rowid FROM songs_fts WHERE songs_fts MATCH ?5\n" \
    ")\n"
#define RANKED_FROM_SQL \
    "FROM songs_fts fts\n" \
    "JOIN songs s ON fts.rowid = s.id\n" \
    "JOIN collections c ON s.collection_id = c.id\n" \
    "LEFT JOIN title_matches tm ON tm.rowid = fts.rowid\n" \
    "WHERE songs_fts MATCH ?1\n" \
    "AND (c.name = ?2 OR ?2 = 'Todas')\n" \
    "ORDER BY\n" \
    "CASE\n" \
    "WHEN pt_normalize(s.title) = pt_normalize(?6) THEN 0\n" \
    "WHEN tm.rowid IS NOT NULL THEN 1\n" \
    "ELSE 2\n" \
    "END,\n" \
    "bm25(songs_fts, 25.0, 1.0), s.number IS NULL, s.number ASC, s.title ASC\n" \
    "LIMIT ?3 OFFSET ?4"

constexpr const char* RANKED_SQL = RANKED_WITH_SQL
    "SELECT s.id, s.title, s.content, c.name,\n"
    "s.api_id, s.number, s.theme_name, s.override, s.added_at, s.audio_url, s.subtitle\n"
    RANKED_FROM_SQL;

constexpr const char* LISTING_SQL = "SELECT s.id, s.title, s.content, c.name, COUNT(*) OVER() as total_count,\n"
                                    "s.api_id, s.number, s.theme_name, s.override, s.added_at, s.audio_url, s.subtitle\n"
                                    "FROM songs s\n"
                                    "JOIN collections c ON s.collection_id = c.id\n"
                                    "WHERE (c.name = ?1 OR ?1 = 'Todas')\n"
                                    "ORDER BY s.number IS NULL, s.number ASC, s.title ASC\n"
                                    "LIMIT ?2 OFFSET ?3";

// The listing's page without the window count. NOT INDEXED keeps the plan of
// LISTING_SQL, a scan of the table in id order: without the window SQLite would
// rather walk the title index and fetch every row's number out of order, which
// costs more than the whole sort, and it would also hand equal keys to the sort
// in another order.
constexpr const char* LISTING_PAGE_SQL = "SELECT s.id\n"
                                         "FROM songs s NOT INDEXED\n"
                                         "JOIN collections c ON s.collection_id = c.id\n"
                                         "WHERE (c.name = ?1 OR ?1 = 'Todas')\n"
                                         "ORDER BY s.number IS NULL, s.number ASC, s.title ASC\n"
                                         "LIMIT ?2 OFFSET ?3";

// What LISTING_SQL's window counts.
constexpr const char* LISTING_COUNT_SQL = "SELECT COUNT(*)\n"
                                          "FROM songs s\n"
                                          "JOIN collections c ON s.collection_id = c.id\n"
                                          "WHERE (c.name = ?1 OR ?1 = 'Todas')";

// The songs of a page, in the page's order, in one statement: a statement per
// song would also be a read transaction per song.
constexpr const char* SONGS_BY_IDS_SQL
    = "SELECT s.id, s.title, s.content, c.name,\n"
      "s.api_id, s.number, s.theme_name, s.override, s.added_at, s.audio_url, s.subtitle\n"
      "FROM json_each(?1) page\n"
      "JOIN songs s ON s.id = page.value\n"
      "JOIN collections c ON s.collection_id = c.id\n"
      "ORDER BY page.key";

// The same with a column in the place of the window count of the listing and
// number statements, so a row that cannot be read is reported with the same
// column index as there.
constexpr const char* COUNTED_SONGS_BY_IDS_SQL
    = "SELECT s.id, s.title, s.content, c.name, NULL AS total_count,\n"
      "s.api_id, s.number, s.theme_name, s.override, s.added_at, s.audio_url, s.subtitle\n"
      "FROM json_each(?1) page\n"
      "JOIN songs s ON s.id = page.value\n"
      "JOIN collections c ON s.collection_id = c.id\n"
      "ORDER BY page.key";

// RANKED_SQL selecting only the song id: the page of a search whose rows the
// fast path below cannot order itself.
constexpr const char* RANKED_IDS_SQL = RANKED_WITH_SQL
    "SELECT s.id\n"
    RANKED_FROM_SQL;

// Every row the full-text query matches, in the index's rowid order (the order
// in which RANKED_SQL hands rows to its sort), with what RANKED_SQL sorts by:
// song_rank_data (below) gathers the score's ingredients and whether the title
// alone matches; the last column tells the rows RANKED_SQL keeps (its inner
// joins and category test). One pass over the index gives the count and the
// keys: a prefix of one letter matches nearly every song, and each pass over
// the index costs as much as the rest of the search.
constexpr const char* RANKED_ROWS_SQL = "SELECT song_rank_data(songs_fts, ?3), s.id, s.number, s.title,\n"
                                        "c.id IS NOT NULL AND (c.name = ?2 OR ?2 = 'Todas')\n"
                                        "FROM songs_fts fts\n"
                                        "LEFT JOIN songs s ON fts.rowid = s.id\n"
                                        "LEFT JOIN collections c ON s.collection_id = c.id\n"
                                        "WHERE songs_fts MATCH ?1";

// Reads the songs of a page of ids, in the order given. `counted` places the
// columns as the statements with a window count do.
Result<std::vector<Song>> songs_by_ids(
    sqlite::Connection& conn, const std::vector<int64_t>& ids, const char* prepare_text, bool counted = false)
{
    std::vector<Song> songs;
    if (ids.empty())
        return songs;
    std::string list = "[";
    for (int64_t id : ids) {
        if (list.size() > 1)
            list += ',';
        list += std::to_string(id);
    }
    list += ']';
    auto stmt = sqlite::Statement::prepare(conn, counted ? COUNTED_SONGS_BY_IDS_SQL : SONGS_BY_IDS_SQL);
    if (!stmt)
        return error_with(prepare_text, stmt.error());
    stmt->bind(1, list);
    songs.reserve(ids.size());
    while (true) {
        auto row = stmt->step();
        if (!row)
            return error_with("Erro ao ler resultado", row.error());
        if (!*row)
            break;
        auto song = read_song(*stmt, 0, counted ? 1 : 0);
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

// Reads the ids of a statement, one per row.
Result<std::vector<int64_t>> read_ids(sqlite::Statement& stmt)
{
    std::vector<int64_t> ids;
    while (true) {
        auto row = stmt.step();
        if (!row)
            return error_with("Erro ao ler resultado", row.error());
        if (!*row)
            break;
        ids.push_back(stmt.int64(0));
    }
    return ids;
}

// Runs a page statement (ids only) and, when the page has a song, its count
// statement, then reads the page's songs. The total is what a window count over
// the same rows gives: 0 when the page is empty, as the window then has no row
// to carry it.
Result<SearchResult> read_page_then_count(
    sqlite::Connection& conn, sqlite::Statement& page, sqlite::Statement& count, const char* prepare_text)
{
    auto ids = TRY(read_ids(page));
    SearchResult result;
    if (!ids.empty()) {
        auto row = count.step();
        if (!row)
            return error_with("Erro ao ler resultado", row.error());
        result.total_count = *row ? count.int64(0) : 0;
    }
    result.songs = TRY(songs_by_ids(conn, ids, prepare_text, true));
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
    std::vector<int64_t> ids;
    SearchResult result;
    while (true) {
        auto row = stmt->step();
        if (!row)
            return error_with("Erro ao ler resultado", row.error());
        if (!*row)
            break;
        ids.push_back(stmt->int64(0));
        result.total_count = stmt->int64(1);
    }
    result.songs = TRY(songs_by_ids(conn, ids, "Erro ao preparar busca por número", true));
    return result;
}


// How many characters of a text normalize_pt keeps as something other than a
// space, counting no further than `cap + 1`. Lower-casing maps each kept
// character to one or more (never to white space or dropped punctuation) and
// folding maps one to one, so a title can normalise to a text only when its
// count is at most that text's: most titles are ruled out after a few bytes
// instead of being normalised whole.
size_t kept_characters(std::string_view text, size_t cap)
{
    size_t kept = 0;
    size_t pos = 0;
    while (pos < text.size() && kept <= cap) {
        char32_t c = util::unicode::next_code_point(text, pos);
        if (!util::unicode::is_whitespace(c) && !is_dropped_punctuation(c))
            ++kept;
    }
    return kept;
}

// SQLite's NOCASE collation: ASCII letters compared without case over the
// shorter length, then the shorter text first.
int compare_nocase(std::string_view a, std::string_view b)
{
    int r = sqlite3_strnicmp(a.data(), b.data(), static_cast<int>(std::min(a.size(), b.size())));
    if (r != 0)
        return r;
    return a.size() < b.size() ? -1 : (a.size() > b.size() ? 1 : 0);
}

// What song_rank_data gathers over one statement. The score is the one
// bm25(songs_fts, 25.0, 1.0) gives, computed from the same figures in the same
// order of operations, so RANKED_SQL's ties stay ties; what bm25 cannot share
// is the count of rows holding each phrase, for which it queries the index once
// more per phrase. With a single phrase that count is the number of rows the
// statement's own query matches, so the extra pass over the index is only made
// for queries of several phrases.
struct RankData {
    static constexpr const char* POINTER_TYPE = "song_rank_data";

    bool started { false };
    int phrases { 0 };
    double avgdl { 0.0 };
    std::vector<sqlite3_int64> hits; // rows holding each phrase, when there are several
    sqlite3_int64 rows_in_index { 0 };
    int64_t last_rowid { 0 };
    int64_t rows_seen { 0 };
    std::vector<double> freq; // per row, per phrase: instances weighted 25 in the title, 1 in the lyrics
    std::vector<int> tokens; // per row
    std::vector<uint8_t> in_title; // per row: every phrase with tokens matches within the title
    std::vector<uint8_t> title_hit; // the current row's phrases found in the title

    // Each phrase's inverse document frequency, as bm25 weighs it; known once
    // every row has been seen.
    std::vector<double> idf() const
    {
        std::vector<double> out;
        for (int i = 0; i < phrases; ++i) {
            sqlite3_int64 n_row = rows_in_index;
            sqlite3_int64 n_hit = phrases == 1 ? rows_seen : hits[static_cast<size_t>(i)];
            double value = std::log((n_row - n_hit + 0.5) / (n_hit + 0.5));
            if (value <= 0.0)
                value = 1e-6;
            out.push_back(value);
        }
        return out;
    }

    // bm25's score of a row, term for term.
    double score(size_t row, const std::vector<double>& idf) const
    {
        const double k1 = 1.2;
        const double b = 0.75;
        double d = static_cast<double>(tokens[row]);
        const double* f = &freq[row * static_cast<size_t>(phrases)];
        double score = 0.0;
        for (int i = 0; i < phrases; ++i)
            score += idf[static_cast<size_t>(i)] * ((f[i] * (k1 + 1.0)) / (f[i] + k1 * (1 - b + b * d / avgdl)));
        return -1.0 * score;
    }
};

int count_row(const Fts5ExtensionApi*, Fts5Context*, void* counter)
{
    ++*static_cast<sqlite3_int64*>(counter);
    return SQLITE_OK;
}

int start_rank_data(const Fts5ExtensionApi* api, Fts5Context* fts, RankData& data)
{
    data.started = true;
    data.phrases = api->xPhraseCount(fts);
    sqlite3_int64 tokens = 0;
    int rc = api->xRowCount(fts, &data.rows_in_index);
    if (rc == SQLITE_OK)
        rc = api->xColumnTotalSize(fts, -1, &tokens);
    if (rc != SQLITE_OK)
        return rc;
    data.avgdl = static_cast<double>(tokens) / static_cast<double>(data.rows_in_index);
    data.hits.assign(static_cast<size_t>(data.phrases), 0);
    if (data.phrases == 1)
        return SQLITE_OK;
    for (int i = 0; i < data.phrases && rc == SQLITE_OK; ++i)
        rc = api->xQueryPhrase(fts, i, &data.hits[static_cast<size_t>(i)], count_row);
    return rc;
}

// song_rank_data(songs_fts, pointer): records the current row's figures in the
// RankData bound as the pointer and returns the row's index there.
void song_rank_data(
    const Fts5ExtensionApi* api, Fts5Context* fts, sqlite3_context* context, int argc, sqlite3_value** argv)
{
    auto* data = argc == 1 ? static_cast<RankData*>(sqlite3_value_pointer(argv[0], RankData::POINTER_TYPE)) : nullptr;
    if (!data) {
        sqlite3_result_error(context, "song_rank_data: sem destino", -1);
        return;
    }
    int rc = data->started ? SQLITE_OK : start_rank_data(api, fts, *data);
    int instances = 0;
    if (rc == SQLITE_OK)
        rc = api->xInstCount(fts, &instances);
    size_t row = data->tokens.size();
    size_t phrases = static_cast<size_t>(data->phrases);
    data->freq.resize(data->freq.size() + phrases, 0.0);
    double* freq = &data->freq[row * phrases];
    std::vector<uint8_t>& title_hit = data->title_hit;
    title_hit.assign(phrases, 0);
    for (int i = 0; i < instances && rc == SQLITE_OK; ++i) {
        int phrase = 0;
        int column = 0;
        int offset = 0;
        rc = api->xInst(fts, i, &phrase, &column, &offset);
        if (rc == SQLITE_OK) {
            freq[phrase] += column == 0 ? 25.0 : 1.0;
            if (column == 0)
                title_hit[static_cast<size_t>(phrase)] = 1;
        }
    }
    int tokens = 0;
    if (rc == SQLITE_OK)
        rc = api->xColumnSize(fts, -1, &tokens);
    if (rc != SQLITE_OK) {
        sqlite3_result_error_code(context, rc);
        return;
    }
    bool in_title = true;
    for (size_t i = 0; i < phrases; ++i) {
        if (!title_hit[i] && api->xPhraseSize(fts, static_cast<int>(i)) > 0)
            in_title = false;
    }
    data->tokens.push_back(tokens);
    data->in_title.push_back(in_title ? 1 : 0);
    int64_t rowid = api->xRowid(fts);
    if (data->rows_seen == 0 || rowid != data->last_rowid)
        ++data->rows_seen;
    data->last_rowid = rowid;
    sqlite3_result_int64(context, static_cast<int64_t>(row));
}

// Registers song_rank_data on the connection.
VoidResult register_rank_data(sqlite::Connection& conn)
{
    fts5_api* api = nullptr;
    {
        auto stmt = sqlite::Statement::prepare(conn, "SELECT fts5(?1)");
        if (!stmt)
            return make_error(stmt.error());
        sqlite3_bind_pointer(stmt->get(), 1, &api, "fts5_api_ptr", nullptr);
        if (auto row = stmt->step(); !row)
            return make_error(row.error());
    }
    if (!api || api->iVersion < 2)
        return make_error("FTS5 indisponível");
    if (api->xCreateFunction(api, "song_rank_data", nullptr, &song_rank_data, nullptr) != SQLITE_OK)
        return make_error(conn.last_error());
    return {};
}

// One row RANKED_SQL keeps, with its sort keys; the title is a range of a
// shared buffer.
struct RankedRow {
    int64_t id;
    int rank; // 0 exact title, 1 title match, 2 the rest
    double score;
    bool numbered;
    int64_t number;
    size_t title_at;
    size_t title_size;
};

struct RankedRows {
    std::vector<RankedRow> rows;
    std::string titles;
    // False when a row holds a value whose ordering only SQLite knows (a number
    // that is not an integer, a title that is not text): the rows are then
    // only counted.
    bool sortable { true };

    std::string_view title(const RankedRow& row) const
    {
        return std::string_view(titles).substr(row.title_at, row.title_size);
    }

    // RANKED_SQL's ORDER BY, then the scan order (SQLite's sort keeps equal
    // keys in the order it was given them).
    bool before(size_t a, size_t b) const
    {
        const RankedRow& x = rows[a];
        const RankedRow& y = rows[b];
        if (x.rank != y.rank)
            return x.rank < y.rank;
        if (x.score != y.score)
            return x.score < y.score;
        if (x.numbered != y.numbered)
            return x.numbered;
        if (x.numbered && x.number != y.number)
            return x.number < y.number;
        if (int r = compare_nocase(title(x), title(y)); r != 0)
            return r < 0;
        return a < b;
    }
};

// Runs RANKED_ROWS_SQL to its end and fills `out` with the rows RANKED_SQL keeps.
VoidResult read_ranked_rows(sqlite::Connection& conn, const std::string& fts_query, std::string_view category,
    std::string_view trimmed, RankedRows& out)
{
    auto stmt = sqlite::Statement::prepare(conn, RANKED_ROWS_SQL);
    if (!stmt) {
        // The function lives as long as the connection: registered on its
        // first search.
        TRY_VOID(register_rank_data(conn));
        stmt = sqlite::Statement::prepare(conn, RANKED_ROWS_SQL);
        if (!stmt)
            return make_error(stmt.error());
    }
    RankData data;
    stmt->bind(1, fts_query).bind(2, category);
    sqlite3_bind_pointer(stmt->get(), 3, &data, RankData::POINTER_TYPE, nullptr);
    struct Kept {
        size_t data_row;
        size_t ranked_row;
    };
    std::vector<Kept> kept;
    std::string exact = normalize_pt(trimmed);
    size_t exact_kept = kept_characters(exact, exact.size());
    while (true) {
        auto row = stmt->step();
        if (!row)
            return make_error(row.error());
        if (!*row)
            break;
        if (!stmt->int64(4))
            continue;
        auto* handle = stmt->get();
        int number_type = sqlite3_column_type(handle, 2);
        if (sqlite3_column_type(handle, 3) != SQLITE_TEXT
            || (number_type != SQLITE_INTEGER && number_type != SQLITE_NULL))
            out.sortable = false;
        RankedRow ranked { stmt->int64(1), 2, 0.0, false, 0, 0, 0 };
        if (out.sortable) {
            auto* text = reinterpret_cast<const char*>(sqlite3_column_text(handle, 3));
            std::string_view title(text ? text : "", static_cast<size_t>(sqlite3_column_bytes(handle, 3)));
            ranked.numbered = number_type == SQLITE_INTEGER;
            ranked.number = stmt->int64(2);
            ranked.title_at = out.titles.size();
            ranked.title_size = title.size();
            out.titles.append(title);
            if (kept_characters(title, exact_kept) <= exact_kept && normalize_pt(title) == exact)
                ranked.rank = 0;
        }
        kept.push_back({ static_cast<size_t>(stmt->int64(0)), out.rows.size() });
        out.rows.push_back(ranked);
    }
    if (!out.sortable)
        return {};
    auto idf = data.idf();
    for (const auto& k : kept) {
        RankedRow& ranked = out.rows[k.ranked_row];
        ranked.score = data.score(k.data_row, idf);
        if (ranked.rank != 0 && data.in_title[k.data_row])
            ranked.rank = 1;
    }
    return {};
}

// The ranked statement (whole rows or ids) with its six parameters bound.
Result<sqlite::Statement> prepare_ranked(sqlite::Connection& conn, const char* sql, const std::string& fts_query,
    std::string_view category, uint32_t limit, uint32_t offset, const std::string& title_filter, std::string_view trimmed)
{
    auto stmt = sqlite::Statement::prepare(conn, sql);
    if (!stmt)
        return error_with("Erro ao preparar busca", stmt.error());
    stmt->bind(1, fts_query)
        .bind(2, category)
        .bind(3, static_cast<int64_t>(limit))
        .bind(4, static_cast<int64_t>(offset))
        .bind(5, title_filter)
        .bind(6, trimmed);
    return stmt;
}

Result<SearchResult> search_full_text(sqlite::Connection& conn, std::string_view trimmed, const std::string& fts_query,
    std::string_view category, uint32_t limit, uint32_t offset, SearchPlan plan)
{
    std::string title_filter = "title: (" + fts_query + ")";
    SearchResult result;
    if (plan == SearchPlan::Direct) {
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
        if (auto registered = register_pt_normalize(conn); !registered)
            return error_with("Erro ao registrar pt_normalize", registered.error());
        auto stmt = prepare_ranked(conn, RANKED_SQL, fts_query, category, limit, offset, title_filter, trimmed);
        if (!stmt)
            return make_error(stmt.error());
        while (true) {
            auto next = stmt->step();
            if (!next)
                return error_with("Erro ao ler resultado", next.error());
            if (!*next)
                break;
            auto song = read_song(*stmt);
            if (!song)
                return error_with("Erro ao ler resultado", song.error());
            result.songs.push_back(std::move(*song));
        }
        return result;
    }

    // The rows statement is the count: its failures read as the count's.
    RankedRows ranked;
    if (auto read = read_ranked_rows(conn, fts_query, category, trimmed, ranked); !read)
        return error_with("Erro ao contar resultados", read.error());
    result.total_count = static_cast<int64_t>(ranked.rows.size());
    // Registered as the search always has, for whoever uses it on this
    // connection next.
    if (auto registered = register_pt_normalize(conn); !registered)
        return error_with("Erro ao registrar pt_normalize", registered.error());
    std::vector<int64_t> ids;
    if (ranked.sortable) {
        // Only the rows up to the page's end are put in order.
        uint64_t end = std::min<uint64_t>(ranked.rows.size(), uint64_t { offset } + limit);
        std::vector<size_t> order(ranked.rows.size());
        for (size_t i = 0; i < order.size(); ++i)
            order[i] = i;
        std::partial_sort(order.begin(), order.begin() + static_cast<std::ptrdiff_t>(end), order.end(),
            [&](size_t a, size_t b) { return ranked.before(a, b); });
        for (uint64_t i = offset; i < end; ++i)
            ids.push_back(ranked.rows[order[i]].id);
    } else {
        auto stmt = prepare_ranked(conn, RANKED_IDS_SQL, fts_query, category, limit, offset, title_filter, trimmed);
        if (!stmt)
            return make_error(stmt.error());
        ids = TRY(read_ids(*stmt));
    }
    result.songs = TRY(songs_by_ids(conn, ids, "Erro ao preparar busca"));
    return result;
}

}

Result<SearchResult> list_songs(
    sqlite::Connection& conn, std::string_view category, uint32_t limit, uint32_t offset, SearchPlan plan)
{
    if (plan == SearchPlan::Direct) {
        auto stmt = sqlite::Statement::prepare(conn, LISTING_SQL);
        if (!stmt)
            return error_with("Erro ao preparar listagem", stmt.error());
        stmt->bind(1, category).bind(2, static_cast<int64_t>(limit)).bind(3, static_cast<int64_t>(offset));
        return read_counted_rows(*stmt);
    }
    auto page = sqlite::Statement::prepare(conn, LISTING_PAGE_SQL);
    if (!page)
        return error_with("Erro ao preparar listagem", page.error());
    auto count = sqlite::Statement::prepare(conn, LISTING_COUNT_SQL);
    if (!count)
        return error_with("Erro ao preparar listagem", count.error());
    page->bind(1, category).bind(2, static_cast<int64_t>(limit)).bind(3, static_cast<int64_t>(offset));
    count->bind(1, category);
    return read_page_then_count(conn, *page, *count, "Erro ao preparar listagem");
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
