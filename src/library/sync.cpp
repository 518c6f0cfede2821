/*
 * Brings the local songs into line with the service's catalogue in one transaction. sync_songs_cmd
 * downloads the catalogue, takes the database and calls sync_songs, which builds a Run for one
 * pass. Run::apply links songs by title if none has an api_id yet, loads the linked songs into a
 * map, updates, inserts or adopts one catalogue song after another, then deletes linked songs the
 * catalogue no longer has. An error returned from apply rolls the changes back. content_similarity
 * decides whether an unlinked song with a clashing title is taken over.
 */
#include "library/sync.hpp"

#include "db/settings.hpp"
#include "db/songs.hpp"
#include "util/log_line.hpp"
#include "util/timestamps.hpp"
#include "util/unicode.hpp"

#include <cstdio>
#include <limits>
#include <optional>
#include <unordered_map>
#include <unordered_set>

namespace library {

nlohmann::ordered_json to_json(const SyncResult& result)
{
    nlohmann::ordered_json out = nlohmann::ordered_json::object();
    out["updated"] = result.updated;
    out["added"] = result.added;
    out["removed"] = result.removed;
    return out;
}

}

namespace library::sync {

namespace {

using db::sqlite::Connection;
using db::sqlite::Statement;

// Compared with the result of content_similarity; the bound itself passes. With 18 shared words
// out of 20 distinct ones the score is 0.9 and the song is adopted, with 17 it is 0.85 and the
// song is left alone.
constexpr double ADOPTION_THRESHOLD = 0.9;

// The service's collection names that have a local collection of their own.
std::string_view local_collection_name(std::string_view service_name)
{
    // Names are compared exactly, accents and case included. All remaining service collections
    // share "Avulsos", so songs from two of them can meet there under one title.
    if (service_name == "Crianças, Intermediários e Adolescentes")
        return "CIA";
    if (service_name == "Coletânea JUX")
        return "Coletânea";
    return "Avulsos";
}

// The values written for one service song.
struct Incoming {
    std::optional<int64_t> number;
    std::string title;
    std::optional<std::string> subtitle;
};

Incoming derive(const ApiRuzeze& song)
{
    Incoming out;
    // Zero and negative numbers are stored as NULL, the same as a missing one.
    if (song.number && *song.number > 0)
        out.number = song.number;
    out.title = std::string(util::unicode::trim_whitespace(song.title));
    if (song.subtitle) {
        // Runs under the database lock: an exception here would poison it for
        // the whole program, so a list that cannot be written (text that is not
        // UTF-8) is stored as the empty text instead.
        try {
            // A missing list stays NULL, an empty one becomes "[]" and two lines become ["a","b"].
            // dump is the call that throws on text that is not UTF-8.
            nlohmann::json lines = *song.subtitle;
            out.subtitle = lines.dump();
        } catch (const nlohmann::json::exception&) {
            out.subtitle = std::string();
        }
    }
    return out;
}

// A linked song as stored when the main pass began (or as this run last wrote
// it). `comparable` is false when a column holds a type the program never
// writes; such a song is always rewritten.
struct LocalSong {
    int64_t id { 0 };
    bool is_protected { false };
    bool comparable { true };
    std::optional<int64_t> number;
    std::string title;
    std::string content;
    int64_t collection_id { 0 };
    // nullopt stands for SQL NULL here and in the two members below. It never equals a text, not
    // even an empty one, so a NULL theme always differs from the service's, which is a plain
    // string.
    std::optional<std::string> theme_name;
    std::optional<std::string> audio_url;
    std::optional<std::string> subtitle;
};

// An override flag counts only when it reads as a non-zero 32-bit integer.
bool read_protected(const Statement& stmt, int column)
{
    if (sqlite3_column_type(stmt.get(), column) != SQLITE_INTEGER)
        return false;
    // -1 counts as set; 4294967296 does not fit 32 bits and counts as not set.
    int64_t value = stmt.int64(column);
    return value != 0 && value >= std::numeric_limits<int32_t>::min() && value <= std::numeric_limits<int32_t>::max();
}

std::optional<std::string> read_opt_text(const Statement& stmt, int column, bool& comparable)
{
    // The type is asked for before the text, since SQLite leaves the type undefined once a value
    // has been converted. comparable is only ever cleared, so one flag can gather the outcome of
    // several columns.
    int type = sqlite3_column_type(stmt.get(), column);
    if (type == SQLITE_NULL)
        return std::nullopt;
    if (type != SQLITE_TEXT)
        comparable = false;
    return stmt.text(column);
}

// Rolls back on every early return, unless the connection is already back in
// autocommit mode (SQLite ended the transaction itself).
class SyncTransaction {
public:
    explicit SyncTransaction(Connection& conn)
        : m_conn(conn)
    {
    }
    ~SyncTransaction()
    {
        if (!m_committed && !sqlite3_get_autocommit(m_conn.get()))
            (void)m_conn.exec("ROLLBACK");
    }
    VoidResult commit()
    {
        auto done = m_conn.exec("COMMIT");
        // A COMMIT that fails, for example because the database is busy, can leave the transaction
        // open. m_committed then stays false and the destructor rolls back.
        if (done)
            m_committed = true;
        return done;
    }

private:
    Connection& m_conn;
    bool m_committed { false };
};

// One statement prepared at first use and reused for every song of the run.
class Cached {
public:
    Cached(Connection& conn, const char* sql)
        : m_conn(conn)
        , m_sql(sql)
    {
    }
    // The pointer leads into this object and holds only as long as it does. A reused statement
    // comes back reset, and callers bind all its parameters again before running it.
    Result<Statement*> get()
    {
        if (!m_stmt) {
            auto prepared = Statement::prepare(m_conn, m_sql);
            if (!prepared)
                return make_error(prepared.error());
            m_stmt.emplace(std::move(*prepared));
        } else {
            m_stmt->reset();
        }
        return &*m_stmt;
    }

private:
    Connection& m_conn;
    const char* m_sql;
    std::optional<Statement> m_stmt;
};

// Runs a cached statement after bind(stmt); the error gets the prefix.
template<class Bind>
VoidResult run_cached(Cached& cached, std::string_view prefix, Bind&& bind)
{
    auto stmt = cached.get();
    if (!stmt)
        return error_with(prefix, stmt.error());
    bind(**stmt);
    auto ran = (*stmt)->run();
    if (!ran)
        return error_with(prefix, ran.error());
    return {};
}

// One sync from start to end. The prepared statements and the collection ids it remembers belong
// to a single connection and transaction, so a new Run is built for each sync.
class Run {
public:
    explicit Run(Connection& conn)
        : m_conn(conn)
    {
    }

    Result<SyncResult> apply(std::vector<ApiRuzeze> songs)
    {
        if (auto begun = m_conn.exec("BEGIN DEFERRED"); !begun)
            return error_with("Erro ao iniciar transação", begun.error());
        SyncTransaction transaction(m_conn);

        bool any_linked = TRY(has_linked_songs());
        if (!any_linked)
            TRY_VOID(rematch_by_title(songs));

        // The keys are views into songs[i].id, so songs must not be changed before the removal
        // loop below is done.
        std::unordered_map<std::string_view, size_t> incoming;
        incoming.reserve(songs.size());
        for (size_t i = 0; i < songs.size(); ++i)
            incoming[songs[i].id] = i;

        // Loaded after the linking by title, so songs linked a moment ago are updated in the main
        // pass and not inserted again.
        auto local = TRY(load_linked());

        SyncResult result;
        for (const auto& song : songs)
            TRY_VOID(apply_one(song, local, result));

        // The map holds the songs linked before the main pass, so those it inserted or adopted are
        // not looked at. An empty catalogue removes every linked song except the protected ones.
        for (const auto& [api_id, linked] : local) {
            if (incoming.contains(api_id) || linked.is_protected)
                continue;
            TRY_VOID(run_cached(m_delete, "Erro ao remover song", [&](Statement& s) { s.bind(1, linked.id); }));
            ++result.removed;
        }

        // Inside the transaction, so a failed sync leaves the old time too.
        TRY_VOID(db::settings::set_setting(m_conn, db::settings::LAST_SYNC_AT, util::rfc3339_utc_now()));

        if (auto committed = transaction.commit(); !committed)
            return error_with("Erro ao commitar transação", committed.error());
        return result;
    }

private:
    Result<bool> has_linked_songs()
    {
        auto stmt = Statement::prepare(m_conn, "SELECT COUNT(*) > 0 FROM songs WHERE api_id IS NOT NULL");
        if (!stmt)
            return error_with("Erro ao verificar api_ids", stmt.error());
        auto row = stmt->step();
        if (!row)
            return error_with("Erro ao verificar api_ids", row.error());
        if (!*row)
            return error_with("Erro ao verificar api_ids", "nenhuma linha");
        return stmt->int64(0) != 0;
    }

    // After the schema change that cleared every service id, local songs are
    // linked again by title within their collection. Failures here are not
    // errors: a song that cannot be linked is handled by the main pass.
    VoidResult rematch_by_title(const std::vector<ApiRuzeze>& songs)
    {
        std::unordered_map<std::string, int64_t> collections;
        {
            auto stmt = Statement::prepare(m_conn, "SELECT id, name FROM collections");
            // Failing to read the collections does end the sync; the ignored failures are those of
            // the UPDATE further down.
            if (!stmt)
                return error_with("Erro ao carregar coleções", stmt.error());
            while (true) {
                // Preparing is the only start the query has: a failing step,
                // the first one included, is a row that cannot be read.
                auto row = stmt->step();
                if (!row)
                    return error_with("Erro ao ler coleção", row.error());
                if (!*row)
                    break;
                if (sqlite3_column_type(stmt->get(), 0) != SQLITE_INTEGER || sqlite3_column_type(stmt->get(), 1) == SQLITE_NULL)
                    return error_with("Erro ao ler coleção", "tipo de coluna inválido");
                collections[stmt->text(1)] = stmt->int64(0);
            }
        }
        auto stmt = Statement::prepare(m_conn,
            "UPDATE songs SET api_id = ?1, number = ?2, theme_name = ?3\n"
            "         WHERE title = ?4 COLLATE NOCASE AND collection_id = ?5 AND api_id IS NULL");
        if (!stmt)
            return {};
        for (const auto& song : songs) {
            auto it = collections.find(std::string(local_collection_name(song.collection_name)));
            if (it == collections.end())
                continue;
            Incoming values = derive(song);
            stmt->reset();
            // Only id, number and theme are written; the main pass sees to the other columns of
            // songs that are not protected. The statement takes unlinked songs only, so when two
            // catalogue songs share a title and a collection the first one keeps the match.
            stmt->bind(1, song.id).bind(2, values.number).bind(3, song.theme_name).bind(4, values.title).bind(5, it->second);
            (void)stmt->run();
        }
        return {};
    }

    Result<std::unordered_map<std::string, LocalSong>> load_linked()
    {
        auto stmt = Statement::prepare(m_conn,
            "SELECT id, api_id, override, number, title, content, collection_id, theme_name, audio_url, subtitle "
            "FROM songs WHERE api_id IS NOT NULL");
        if (!stmt)
            return error_with("Erro ao carregar songs locais", stmt.error());
        std::unordered_map<std::string, LocalSong> local;
        while (true) {
            auto row = stmt->step();
            if (!row)
                return error_with("Erro ao ler song", row.error());
            if (!*row)
                break;
            sqlite3_stmt* raw = stmt->get();
            // Without an integer id or a text api_id the row cannot be addressed or matched, so
            // the sync stops. Odd types in the other columns checked here just clear comparable.
            if (sqlite3_column_type(raw, 0) != SQLITE_INTEGER || sqlite3_column_type(raw, 1) != SQLITE_TEXT)
                return error_with("Erro ao ler song", "tipo de coluna inválido em id ou api_id");
            LocalSong song;
            song.id = stmt->int64(0);
            song.is_protected = read_protected(*stmt, 2);
            int number_type = sqlite3_column_type(raw, 3);
            if (number_type == SQLITE_INTEGER)
                song.number = stmt->int64(3);
            else if (number_type != SQLITE_NULL)
                song.comparable = false;
            if (sqlite3_column_type(raw, 4) != SQLITE_TEXT || sqlite3_column_type(raw, 5) != SQLITE_TEXT
                || sqlite3_column_type(raw, 6) != SQLITE_INTEGER)
                song.comparable = false;
            song.title = stmt->text(4);
            song.content = stmt->text(5);
            song.collection_id = stmt->int64(6);
            song.theme_name = read_opt_text(*stmt, 7, song.comparable);
            song.audio_url = read_opt_text(*stmt, 8, song.comparable);
            song.subtitle = read_opt_text(*stmt, 9, song.comparable);
            local.insert_or_assign(stmt->text(1), std::move(song));
        }
        return local;
    }

    Result<int64_t> collection_id(std::string_view service_name)
    {
        std::string name(local_collection_name(service_name));
        if (auto it = m_collections.find(name); it != m_collections.end())
            return it->second;
        auto id = db::songs::get_or_create_collection(m_conn, name);
        if (!id)
            return error_with("Erro ao buscar/criar coleção", id.error());
        m_collections.emplace(std::move(name), *id);
        return *id;
    }

    VoidResult apply_one(const ApiRuzeze& song, std::unordered_map<std::string, LocalSong>& local, SyncResult& result)
    {
        int64_t cid = TRY(collection_id(song.collection_name));
        Incoming values = derive(song);

        if (auto it = local.find(song.id); it != local.end()) {
            LocalSong& linked = it->second;
            if (linked.is_protected) {
                // A theme of "-" leaves a protected song's own theme in place, and the song is not
                // counted.
                if (song.theme_name == "-")
                    return {};
                if (!(linked.comparable && linked.theme_name == song.theme_name)) {
                    TRY_VOID(run_cached(m_set_theme, "Erro ao atualizar theme_name",
                        [&](Statement& s) { s.bind(1, song.theme_name).bind(2, linked.id); }));
                    // comparable is left alone, since only the theme was written and the other
                    // columns may still hold an odd type.
                    linked.theme_name = song.theme_name;
                }
                ++result.updated;
                return {};
            }
            // Each column the rewrite would set is compared, so an identical song costs no write.
            // A column added to the UPDATE has to be added here and to the copying below as well.
            bool unchanged = linked.comparable && linked.number == values.number && linked.title == values.title
                && linked.content == song.lyrics && linked.collection_id == cid && linked.theme_name == song.theme_name
                && linked.audio_url == song.audio_url && linked.subtitle == values.subtitle;
            if (!unchanged) {
                TRY_VOID(run_cached(m_rewrite, "Erro ao atualizar song", [&](Statement& s) {
                    s.bind(1, values.number).bind(2, values.title).bind(3, song.lyrics).bind(4, cid).bind(5, song.theme_name);
                    s.bind(6, song.audio_url).bind(7, values.subtitle).bind(8, linked.id);
                }));
                // The map has to follow the row, because the catalogue may name the same id again
                // and the next comparison must be against what was just written.
                linked.comparable = true;
                linked.number = values.number;
                linked.title = values.title;
                linked.content = song.lyrics;
                linked.collection_id = cid;
                linked.theme_name = song.theme_name;
                linked.audio_url = song.audio_url;
                linked.subtitle = values.subtitle;
            }
            // This counts matches and not writes: syncing an unchanged catalogue of 200 linked
            // songs, none protected, reports 200 updated without touching their rows.
            ++result.updated;
            return {};
        }

        std::string added_at = util::rfc3339_utc_now();
        TRY_VOID(run_cached(m_insert, "Erro ao inserir song", [&](Statement& s) {
            s.bind(1, song.id).bind(2, values.number).bind(3, values.title).bind(4, song.lyrics).bind(5, cid);
            s.bind(6, song.theme_name).bind(7, added_at).bind(8, song.audio_url).bind(9, values.subtitle);
        }));
        // An ignored INSERT reports 0 changes. The count belongs to the latest write on the
        // connection, so it has to be read before another statement runs.
        if (m_conn.changes() > 0) {
            ++result.added;
            return {};
        }
        return adopt(song, values, cid, result);
    }

    // The insert clashed with a local song of the same title: take it over when
    // its lyrics are close enough to the service's.
    VoidResult adopt(const ApiRuzeze& song, const Incoming& values, int64_t cid, SyncResult& result)
    {
        constexpr std::string_view prefix = "Erro ao buscar song conflitante";
        auto stmt = m_conflict.get();
        if (!stmt)
            return error_with(prefix, stmt.error());
        Statement& s = **stmt;
        s.bind(1, values.title).bind(2, cid);
        auto row = s.step();
        if (!row)
            return error_with(prefix, row.error());
        // The clash was with something other than an unlinked song of this title and collection,
        // so the entry is skipped and not counted.
        if (!*row)
            return {};
        if (sqlite3_column_type(s.get(), 0) != SQLITE_INTEGER || sqlite3_column_type(s.get(), 1) == SQLITE_NULL)
            return error_with(prefix, "tipo de coluna inválido");
        int64_t local_id = s.int64(0);
        std::string local_content = s.text(1);
        bool is_protected = read_protected(s, 2);
        s.reset();

        double similarity = content_similarity(local_content, song.lyrics);
        // A song that differs too much keeps its lyrics and stays unlinked; the service's version
        // is not stored, and no count changes.
        if (!(similarity >= ADOPTION_THRESHOLD))
            return {};
        // A protected song gets the link and perhaps the theme; its number, title, lyrics,
        // collection, audio and subtitle stay.
        if (is_protected) {
            TRY_VOID(run_cached(m_adopt_protected, "Erro ao atribuir api_id (override)",
                [&](Statement& st) { st.bind(1, song.id).bind(2, song.theme_name).bind(3, local_id); }));
        } else {
            TRY_VOID(run_cached(m_adopt, "Erro ao atribuir api_id", [&](Statement& st) {
                st.bind(1, song.id).bind(2, values.number).bind(3, values.title).bind(4, song.lyrics).bind(5, cid);
                st.bind(6, song.theme_name).bind(7, song.audio_url).bind(8, values.subtitle).bind(9, local_id);
            }));
        }
        ++result.updated;
        return {};
    }

    Connection& m_conn;
    std::unordered_map<std::string, int64_t> m_collections;
    Cached m_set_theme { m_conn, "UPDATE songs SET theme_name = ?1 WHERE id = ?2" };
    Cached m_rewrite { m_conn,
        "UPDATE songs SET number = ?1, title = ?2, content = ?3, collection_id = ?4, theme_name = ?5, audio_url = ?6, subtitle = ?7\n"
        "                 WHERE id = ?8" };
    // OR IGNORE turns a constraint clash into no new row instead of an error, which apply_one
    // detects through changes(). New songs start unprotected, with override 0.
    Cached m_insert { m_conn,
        "INSERT OR IGNORE INTO songs (api_id, number, title, content, collection_id, theme_name, override, added_at, audio_url, subtitle)\n"
        "             VALUES (?1, ?2, ?3, ?4, ?5, ?6, 0, ?7, ?8, ?9)" };
    Cached m_conflict { m_conn,
        "SELECT id, content, override FROM songs\n"
        "                     WHERE title = ?1 COLLATE NOCASE AND collection_id = ?2 AND api_id IS NULL" };
    // The CASE keeps the stored theme when the service sends "-", as apply_one does for linked
    // songs.
    Cached m_adopt_protected { m_conn,
        "UPDATE songs SET api_id = ?1, theme_name = CASE WHEN ?2 != '-' THEN ?2 ELSE theme_name END\n"
        "                             WHERE id = ?3" };
    Cached m_adopt { m_conn,
        "UPDATE songs SET api_id = ?1, number = ?2, title = ?3, content = ?4, collection_id = ?5, theme_name = ?6, audio_url = ?7, subtitle = ?8\n"
        "                             WHERE id = ?9" };
    Cached m_delete { m_conn, "DELETE FROM songs WHERE id = ?1" };
};

}

// The score is the number of words found in both texts divided by the number of distinct words in
// either. "a b c" against "B c d" shares 2 of 3 + 3 - 2 = 4 words and scores 0.5. Order,
// repetition and case play no part.
double content_similarity(std::string_view local, std::string_view remote)
{
    auto words = [](std::string_view text) {
        std::unordered_set<std::string> set;
        for (auto word : util::unicode::split_whitespace(text))
            set.insert(util::unicode::to_lower(word));
        return set;
    };
    auto a = words(local);
    auto b = words(remote);
    // Two texts without words count as equal, and this also keeps the division below from being 0
    // / 0.
    if (a.empty() && b.empty())
        return 1.0;
    if (a.empty() || b.empty())
        return 0.0;
    size_t common = 0;
    for (const auto& word : a)
        common += b.contains(word);
    size_t all = a.size() + b.size() - common;
    return static_cast<double>(common) / static_cast<double>(all);
}

// The connection must not be inside a transaction already, as SQLite refuses a nested BEGIN.
Result<SyncResult> sync_songs(db::sqlite::Connection& conn, std::vector<ApiRuzeze> songs)
{
    Run run(conn);
    return run.apply(std::move(songs));
}

Result<SyncResult> sync_songs_cmd(db::DbState& db, net::HttpClient& client, const ServiceConfig& service,
    std::chrono::milliseconds timeout, std::FILE* log)
{
    // The download finishes before with_db is entered, so the database is not held during a slow
    // request.
    auto songs = TRY(api::fetch_ruzezes(client, service, timeout));
    return db.with_db([&](db::sqlite::Connection& conn) -> Result<SyncResult> {
        auto result = TRY(sync_songs(conn, std::move(songs)));
        // Reached only after the commit, so a failed sync writes no such line.
        util::log_line(log, "[sync] Sincronização concluída: " + std::to_string(result.updated) + " atualizados, "
                + std::to_string(result.added) + " adicionados, " + std::to_string(result.removed) + " removidos");
        return result;
    });
}

}
