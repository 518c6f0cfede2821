/*
 * Brings a database's schema up to date by running numbered SQL scripts in order.
 * run_migrations_up_to reads the stored version once, skips the scripts it already covers and
 * hands each later one to apply, which runs it in a transaction of its own. The version lives as
 * text in the meta table and each script writes its own number there, so an interrupted upgrade
 * resumes at the first script that did not commit. A database without a readable version counts as
 * version 0 and gets all scripts from v1 on.
 */
#include "db/migrations.hpp"

#include "util/log_line.hpp"

#include <charconv>
#include <cstdio>
#include <string>

namespace db::migrations {

namespace {

// Shared by v2 and v3. The index takes its text from songs instead of keeping a copy, so the
// triggers must mirror each change, and a 'delete' entry must repeat the old title and content
// exactly or the index goes wrong. An update is therefore a delete of the old values plus an
// insert of the new ones. The closing 'rebuild' indexes the songs that were there before the
// triggers. Nothing here says IF NOT EXISTS, so the table and triggers must be absent beforehand.
constexpr const char* FTS_AND_TRIGGERS = R"sql(
CREATE VIRTUAL TABLE songs_fts USING fts5(
    title,
    content,
    content=songs,
    content_rowid=id,
    tokenize='unicode61 remove_diacritics 2'
);
CREATE TRIGGER songs_ai AFTER INSERT ON songs BEGIN
    INSERT INTO songs_fts(rowid, title, content) VALUES (new.id, new.title, new.content);
END;
CREATE TRIGGER songs_ad AFTER DELETE ON songs BEGIN
    INSERT INTO songs_fts(songs_fts, rowid, title, content) VALUES('delete', old.id, old.title, old.content);
END;
CREATE TRIGGER songs_au AFTER UPDATE ON songs BEGIN
    INSERT INTO songs_fts(songs_fts, rowid, title, content) VALUES('delete', old.id, old.title, old.content);
    INSERT INTO songs_fts(rowid, title, content) VALUES (new.id, new.title, new.content);
END;
INSERT INTO songs_fts(songs_fts) VALUES('rebuild');
)sql";

// sql owns its text because some scripts are joined from several pieces at run time.
struct Script {
    const char* start_line;
    std::string sql;
};

// Each script sets the version as its last statement and runs inside one
// transaction, so a failure leaves the database at the previous version.
const Script& script(int n)
{
    // The position gives the version: the first entry is v1. v1 inserts the version row that later
    // scripts only update. v3 copies songs into a new table because SQLite cannot alter a UNIQUE
    // constraint in place: a title was unique overall and becomes unique per collection. It keeps
    // the identifiers, drops the old triggers and index, and renames the table before
    // FTS_AND_TRIGGERS runs, since that text refers to songs by name.
    static const Script scripts[] = {
        { "[migrations] Aplicando migração v1...", R"sql(
CREATE TABLE IF NOT EXISTS collections (
    id INTEGER PRIMARY KEY AUTOINCREMENT,
    name TEXT UNIQUE NOT NULL,
    type TEXT,
    lang TEXT
);
CREATE TABLE IF NOT EXISTS songs (
    id INTEGER PRIMARY KEY AUTOINCREMENT,
    title TEXT NOT NULL,
    content TEXT NOT NULL,
    collection_id INTEGER NOT NULL,
    FOREIGN KEY (collection_id) REFERENCES collections(id),
    UNIQUE(title COLLATE NOCASE)
);
CREATE TABLE IF NOT EXISTS settings (
    key TEXT PRIMARY KEY,
    value TEXT NOT NULL
);
CREATE TABLE IF NOT EXISTS meta (
    key TEXT PRIMARY KEY,
    value TEXT
);
INSERT OR REPLACE INTO meta (key, value) VALUES ('schema_version', '1');
)sql" },
        { "[migrations] Aplicando migração v2 (FTS5)...",
            std::string(FTS_AND_TRIGGERS) + "UPDATE meta SET value = '2' WHERE key = 'schema_version';\n" },
        { "[migrations] Aplicando migração v3 (sync fields)...", std::string(R"sql(
CREATE TABLE IF NOT EXISTS songs_v3 (
    id INTEGER PRIMARY KEY AUTOINCREMENT,
    api_id TEXT,
    number INTEGER,
    title TEXT NOT NULL COLLATE NOCASE,
    content TEXT NOT NULL,
    collection_id INTEGER NOT NULL REFERENCES collections(id),
    theme_name TEXT DEFAULT '-',
    override INTEGER DEFAULT 0,
    added_at TEXT,
    UNIQUE(title, collection_id)
);
CREATE UNIQUE INDEX IF NOT EXISTS idx_songs_api_id ON songs_v3(api_id) WHERE api_id IS NOT NULL;
INSERT OR IGNORE INTO songs_v3 (id, title, content, collection_id)
    SELECT id, title, content, collection_id FROM songs;
DROP TRIGGER IF EXISTS songs_ai;
DROP TRIGGER IF EXISTS songs_ad;
DROP TRIGGER IF EXISTS songs_au;
DROP TABLE IF EXISTS songs_fts;
DROP TABLE songs;
ALTER TABLE songs_v3 RENAME TO songs;
)sql") + FTS_AND_TRIGGERS
                + "UPDATE meta SET value = '3' WHERE key = 'schema_version';\n" },
        { "[migrations] Aplicando migração v4 (audio_url)...", R"sql(
ALTER TABLE songs ADD COLUMN audio_url TEXT;
UPDATE meta SET value = '4' WHERE key = 'schema_version';
)sql" },
        { "[migrations] Aplicando migração v5 (telemetry)...", R"sql(
CREATE TABLE IF NOT EXISTS telemetry_events (
    id INTEGER PRIMARY KEY AUTOINCREMENT,
    event_id TEXT UNIQUE NOT NULL,
    event_type TEXT NOT NULL,
    payload TEXT,
    created_at TEXT DEFAULT CURRENT_TIMESTAMP,
    sent INTEGER DEFAULT 0
);
CREATE INDEX idx_telemetry_unsent ON telemetry_events(sent) WHERE sent = 0;
UPDATE meta SET value = '5' WHERE key = 'schema_version';
)sql" },
        { "[migrations] Aplicando migração v6 (reset api_ids)...", R"sql(
UPDATE songs SET api_id = NULL WHERE api_id IS NOT NULL;
UPDATE meta SET value = '6' WHERE key = 'schema_version';
)sql" },
        { "[migrations] Aplicando migração v7 (subtitle)...", R"sql(
ALTER TABLE songs ADD COLUMN subtitle TEXT;
UPDATE meta SET value = '7' WHERE key = 'schema_version';
)sql" },
        { "[migrations] Aplicando migração v8 (indexes)...", R"sql(
CREATE INDEX IF NOT EXISTS idx_songs_collection_id ON songs(collection_id);
CREATE INDEX IF NOT EXISTS idx_telemetry_sent_created ON telemetry_events(sent, created_at);
UPDATE meta SET value = '8' WHERE key = 'schema_version';
)sql" },
        { "[migrations] Aplicando migração v9 (gallery tags)...", R"sql(
CREATE TABLE IF NOT EXISTS gallery_tags (
    id INTEGER PRIMARY KEY AUTOINCREMENT,
    name TEXT NOT NULL,
    name_key TEXT NOT NULL UNIQUE,
    created_at INTEGER NOT NULL
);
CREATE TABLE IF NOT EXISTS gallery_images (
    filename TEXT PRIMARY KEY,
    imported_at INTEGER NULL,
    archived_at INTEGER NULL
);
CREATE TABLE IF NOT EXISTS gallery_image_tags (
    filename TEXT NOT NULL,
    tag_id INTEGER NOT NULL,
    PRIMARY KEY (filename, tag_id)
);
CREATE INDEX IF NOT EXISTS idx_gallery_image_tags_tag_id ON gallery_image_tags(tag_id);
UPDATE meta SET value = '9' WHERE key = 'schema_version';
)sql" },
    };
    // n counts from 1 and is not checked here, so LATEST_VERSION must not exceed the 9 entries
    // above.
    return scripts[n - 1];
}

VoidResult apply(sqlite::Connection& conn, int n)
{
    auto tx = TRY(sqlite::Transaction::begin(conn));
    // On an error this returns before the commit, so the tables and the version number stay as
    // they were and the same script can run again.
    TRY_VOID(conn.exec(script(n).sql.c_str()));
    return tx.commit();
}

}

int32_t get_schema_version(sqlite::Connection& conn)
{
    auto stmt = sqlite::Statement::prepare(conn, "SELECT value FROM meta WHERE key = 'schema_version'");
    // A new file has no meta table, so the prepare fails, and that counts as version 0 rather than
    // an error.
    if (!stmt)
        return 0;
    auto row = stmt->step();
    // Covers a failed read, a missing row and a NULL value alike.
    if (!row || !*row || sqlite3_column_type(stmt->get(), 0) != SQLITE_TEXT)
        return 0;
    std::string text = stmt->text(0);
    std::string_view digits = text;
    bool negative = false;
    // The sign is taken off by hand because from_chars accepts a leading '-' but not a '+'. "+7"
    // reads as 7.
    if (!digits.empty() && (digits.front() == '+' || digits.front() == '-')) {
        negative = digits.front() == '-';
        digits.remove_prefix(1);
    }
    if (digits.empty())
        return 0;
    // With the sign gone only digits may remain, so " 9", "9a" and "--9" all give 0.
    for (char c : digits) {
        if (c < '0' || c > '9')
            return 0;
    }
    // Parse the magnitude with the sign so INT32_MIN fits.
    std::string signed_text = (negative ? "-" : "") + std::string(digits);
    int32_t value = 0;
    auto [end, ec] = std::from_chars(signed_text.data(), signed_text.data() + signed_text.size(), value);
    // A number too large for 32 bits, such as "99999999999", ends here and also gives 0.
    if (ec != std::errc() || end != signed_text.data() + signed_text.size())
        return 0;
    return value;
}

VoidResult run_migrations_up_to(sqlite::Connection& conn, int32_t last, std::FILE* log)
{
    int32_t current = get_schema_version(conn);
    util::log_line(log, "[migrations] Versão atual do schema: " + std::to_string(current));
    // Both limits hold: a last above LATEST_VERSION is cut to it, and a last of 0 or less runs
    // nothing.
    for (int n = 1; n <= last && n <= LATEST_VERSION; ++n) {
        // current need not be read again, as n only rises. A database at 7 skips 1 to 7, then runs
        // 8 and 9 if the limits allow. One newer than the limits runs nothing and succeeds.
        if (current >= n)
            continue;
        util::log_line(log, script(n).start_line);
        // Stops at the first failure because later scripts build on earlier ones. Those already
        // committed stay in place.
        if (auto applied = apply(conn, n); !applied)
            return error_with("Erro ao aplicar migração v" + std::to_string(n), applied.error());
        util::log_line(log, "[migrations] Migração v" + std::to_string(n) + " aplicada com sucesso.");
    }
    return {};
}

VoidResult run_migrations(sqlite::Connection& conn, std::FILE* log)
{
    return run_migrations_up_to(conn, LATEST_VERSION, log);
}

}
