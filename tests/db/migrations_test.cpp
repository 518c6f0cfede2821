/*
 * Exercises the schema migrations and the first-start copy of the seed database on real SQLite
 * files in temporary directories, checking schema, rows, printed lines and error texts. The
 * migration tests follow one path: open a file, bring it to a chosen version, disturb it, migrate
 * again and inspect what remains. Small helpers turn catalog rows, the stored version and captured
 * output into strings and vectors, so whole lists are compared in one go. Later tests cover the
 * file copy alone, then the start that joins copy and migrations, and last the quoting used for
 * paths in the messages.
 */
#include "db/app_dir.hpp"
#include "db/database.hpp"
#include "db/migrations.hpp"
#include "db/songs.hpp"
#include "db/startup.hpp"
#include "support/temp_home.hpp"
#include "util/quoted.hpp"

#include <gtest/gtest.h>

#include <cerrno>
#include <fstream>
#include <sstream>
#include <sys/stat.h>

namespace {

using db::sqlite::Connection;
using db::sqlite::Statement;

// A failed open is recorded with EXPECT rather than ASSERT, because ASSERT needs a function
// returning void. The caller then gets a default Connection, so the test carries on and reports
// further failures of its own.
Connection open_at(const std::filesystem::path& path)
{
    auto conn = db::open_connection_at(path);
    EXPECT_TRUE(conn) << conn.error();
    return conn ? std::move(*conn) : Connection();
}

std::vector<std::string> column_list(Connection& conn, const std::string& table)
{
    auto stmt = Statement::prepare(conn, "SELECT name FROM pragma_table_info(?1) ORDER BY cid");
    EXPECT_TRUE(stmt);
    stmt->bind(1, table);
    std::vector<std::string> names;
    // A step that fails ends the loop just like the last row does, so an error shows up as a list
    // that is too short.
    while (stmt->step().value_or(false))
        names.push_back(stmt->text(0));
    return names;
}

// Leaves out SQLite's own objects, such as automatic indexes, and the shadow tables that FTS5
// creates. In LIKE the underscore stands for exactly one character, so 'songs_fts_%' needs at
// least one more character than songs_fts has, and the virtual table itself stays in the list.
std::vector<std::string> schema_names(Connection& conn, const std::string& type)
{
    auto stmt = Statement::prepare(conn,
        "SELECT name FROM sqlite_master WHERE type = ?1 AND name NOT LIKE 'sqlite_%' AND name NOT LIKE 'songs_fts_%' "
        "ORDER BY name");
    EXPECT_TRUE(stmt);
    stmt->bind(1, type);
    std::vector<std::string> names;
    while (stmt->step().value_or(false))
        names.push_back(stmt->text(0));
    return names;
}

std::string version_text(Connection& conn)
{
    auto stmt = Statement::prepare(conn, "SELECT value FROM meta WHERE key = 'schema_version'");
    EXPECT_TRUE(stmt);
    if (!stmt->step().value_or(false))
        return "<none>";
    return stmt->text(0);
}

// getline drops the line ends, and a newline at the very end adds no empty entry: "a\nb\n" gives
// two lines, and an empty text gives none.
std::vector<std::string> lines_of(const std::string& text)
{
    std::vector<std::string> lines;
    std::istringstream in(text);
    for (std::string line; std::getline(in, line);)
        lines.push_back(line);
    return lines;
}

// Binary mode keeps the bytes as stored. A file that cannot be opened reads as an empty string, so
// compare it with content known to be non-empty.
std::string read_file(const std::filesystem::path& path)
{
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), {});
}

// Takes an empty file through the whole chain and fixes three things at once: the exact output,
// the version stored at the end, and the names and column order of the schema. A new migration has
// to extend the expectations here.
TEST(Migrations, NewFileReachesVersionNineWithTheWholeSchema)
{
    test::TempDir dir;
    auto conn = open_at(dir / "ruzeze.db");
    EXPECT_EQ(db::migrations::get_schema_version(conn), 0);

    // The captured text is fetched before the ASSERT below. GoogleTest allows one stdout capture
    // at a time, so returning early with this one still open would make the next CaptureStdout
    // abort.
    testing::internal::CaptureStdout();
    auto migrated = db::migrations::run_migrations(conn);
    auto out = lines_of(testing::internal::GetCapturedStdout());
    ASSERT_TRUE(migrated) << migrated.error();

    std::vector<std::string> expected_lines = { "[migrations] Versão atual do schema: 0" };
    const char* starts[] = { "[migrations] Aplicando migração v1...", "[migrations] Aplicando migração v2 (FTS5)...",
        "[migrations] Aplicando migração v3 (sync fields)...", "[migrations] Aplicando migração v4 (audio_url)...",
        "[migrations] Aplicando migração v5 (telemetry)...", "[migrations] Aplicando migração v6 (reset api_ids)...",
        "[migrations] Aplicando migração v7 (subtitle)...", "[migrations] Aplicando migração v8 (indexes)...",
        "[migrations] Aplicando migração v9 (gallery tags)..." };
    for (int n = 1; n <= 9; ++n) {
        expected_lines.push_back(starts[n - 1]);
        expected_lines.push_back("[migrations] Migração v" + std::to_string(n) + " aplicada com sucesso.");
    }
    EXPECT_EQ(out, expected_lines);
    EXPECT_EQ(version_text(conn), "9");
    EXPECT_EQ(db::migrations::get_schema_version(conn), 9);

    // The names come back sorted, so a new table, index or trigger has to be added to these lists
    // at its alphabetical place.
    EXPECT_EQ(schema_names(conn, "table"),
        (std::vector<std::string> { "collections", "gallery_image_tags", "gallery_images", "gallery_tags", "meta",
            "settings", "songs", "songs_fts", "telemetry_events" }));
    EXPECT_EQ(schema_names(conn, "index"),
        (std::vector<std::string> { "idx_gallery_image_tags_tag_id", "idx_songs_api_id", "idx_songs_collection_id",
            "idx_telemetry_sent_created", "idx_telemetry_unsent" }));
    EXPECT_EQ(schema_names(conn, "trigger"), (std::vector<std::string> { "songs_ad", "songs_ai", "songs_au" }));
    // This is table order, not name order: audio_url and subtitle stand at the end. A migration
    // that rebuilt the table with its columns shuffled would fail here even if no column were
    // lost.
    EXPECT_EQ(column_list(conn, "songs"),
        (std::vector<std::string> { "id", "api_id", "number", "title", "content", "collection_id", "theme_name",
            "override", "added_at", "audio_url", "subtitle" }));
    EXPECT_EQ(column_list(conn, "collections"), (std::vector<std::string> { "id", "name", "type", "lang" }));
    EXPECT_EQ(column_list(conn, "telemetry_events"),
        (std::vector<std::string> { "id", "event_id", "event_type", "payload", "created_at", "sent" }));
    EXPECT_EQ(column_list(conn, "gallery_tags"), (std::vector<std::string> { "id", "name", "name_key", "created_at" }));
    EXPECT_EQ(column_list(conn, "gallery_images"), (std::vector<std::string> { "filename", "imported_at", "archived_at" }));
    EXPECT_EQ(column_list(conn, "gallery_image_tags"), (std::vector<std::string> { "filename", "tag_id" }));

    // A second run writes nothing and prints only the version.
    testing::internal::CaptureStdout();
    ASSERT_TRUE(db::migrations::run_migrations(conn));
    EXPECT_EQ(testing::internal::GetCapturedStdout(), "[migrations] Versão atual do schema: 9\n");
}

// Rows written under version 2 must come through the remaining scripts with the same ids, titles
// and collections, and must still be found through the full-text index.
TEST(Migrations, VersionTwoLibraryUpgradesKeepingIdsTitlesAndSearchHits)
{
    test::TempDir dir;
    auto conn = open_at(dir / "ruzeze.db");
    testing::internal::CaptureStdout();
    ASSERT_TRUE(db::migrations::run_migrations_up_to(conn, 2));
    testing::internal::GetCapturedStdout();
    ASSERT_EQ(version_text(conn), "2");

    // The ids have gaps on purpose of the check: if a script copied the songs into a new table and
    // numbered them afresh as 1, 2, 3, the lookups by 7, 12 and 40 below would fail.
    ASSERT_TRUE(conn.exec("INSERT INTO collections (id, name) VALUES (1, 'Coletânea'), (2, 'CIA');"
                          "INSERT INTO songs (id, title, content, collection_id) VALUES "
                          "(7, 'Coração Valente', 'Deus é fiel em todo tempo', 1),"
                          "(12, 'Águas Purificadoras', 'rios de água viva', 2),"
                          "(40, 'Grandioso És Tu', 'Senhor meu Deus quando eu maravilhado', 1);"));

    testing::internal::CaptureStdout();
    auto migrated = db::migrations::run_migrations(conn);
    auto out = testing::internal::GetCapturedStdout();
    ASSERT_TRUE(migrated) << migrated.error();
    EXPECT_EQ(lines_of(out).front(), "[migrations] Versão atual do schema: 2");
    // The v1 start line ends in "v1...", so its absence shows that a script below the stored
    // version is not run again.
    EXPECT_EQ(out.find("v1..."), std::string::npos);
    EXPECT_EQ(version_text(conn), "9");

    struct Case {
        int64_t id;
        const char* title;
        const char* collection;
        const char* query;
    };
    // The queries reach the index in different ways: "coracao" needs accent folding, "agua viva"
    // also needs more than one word to match, and "maravilhado" occurs only in the lyrics.
    const Case cases[] = {
        { 7, "Coração Valente", "Coletânea", "coracao" },
        { 12, "Águas Purificadoras", "CIA", "agua viva" },
        { 40, "Grandioso És Tu", "Coletânea", "maravilhado" },
    };
    for (const auto& c : cases) {
        auto song = db::songs::get_song_by_id(conn, c.id);
        ASSERT_TRUE(song && *song) << c.title;
        EXPECT_EQ((*song)->title, c.title);
        EXPECT_EQ((*song)->collection, c.collection);
        // Rows that predate these fields must read back with no API id and no number, with "-" as
        // the theme name and with the override flag off.
        EXPECT_FALSE((*song)->api_id);
        EXPECT_FALSE((*song)->number);
        EXPECT_EQ((*song)->theme_name, std::optional<std::string>("-"));
        EXPECT_FALSE((*song)->is_override);
        auto found = db::songs::search_songs(conn, c.query, "Todas", 10, 0);
        ASSERT_TRUE(found) << found.error();
        // Exactly one hit shows that the upgrade neither dropped the song from the index nor made
        // the query match another one.
        ASSERT_EQ(found->total_count, 1) << c.query;
        EXPECT_EQ(found->songs.at(0).id, c.id) << c.query;
    }
    // From v3 on, one title may exist once per collection.
    EXPECT_TRUE(db::songs::add_song(conn, "CORAÇÃO VALENTE", "x", "CIA", std::nullopt));
    // This title differs from the one just added only in the case of its ASCII letters, since Ç
    // and Ã are upper case in both, and it still counts as a duplicate. The message quotes the
    // title as it was passed in, not as it is stored.
    auto again = db::songs::add_song(conn, "coraÇÃo valente", "x", "CIA", std::nullopt);
    ASSERT_FALSE(again);
    EXPECT_EQ(again.error(), "Já existe um louvor com o título 'coraÇÃo valente' nesta coleção");
}

// Once a script fails, the run must stop there, keep the last version that succeeded, and be able
// to continue from it after the obstacle is gone.
TEST(Migrations, FailingScriptLeavesThePreviousVersionAndCanBeRetried)
{
    test::TempDir dir;
    auto conn = open_at(dir / "ruzeze.db");
    testing::internal::CaptureStdout();
    ASSERT_TRUE(db::migrations::run_migrations_up_to(conn, 1));
    // Something in the way of v2's full-text table.
    ASSERT_TRUE(conn.exec("CREATE TABLE songs_fts (x)"));
    // The capture has been open since before the first call, so the text checked below holds the
    // v1 lines of that call as well as those of the failing run.
    auto failed = db::migrations::run_migrations(conn);
    auto out = testing::internal::GetCapturedStdout();
    ASSERT_FALSE(failed);
    EXPECT_EQ(failed.error(), "Erro ao aplicar migração v2: table songs_fts already exists");
    EXPECT_EQ(version_text(conn), "1");
    EXPECT_NE(out.find("[migrations] Aplicando migração v2 (FTS5)..."), std::string::npos);
    EXPECT_EQ(out.find("Migração v2 aplicada"), std::string::npos);
    EXPECT_EQ(out.find("v3"), std::string::npos);
    // The failed script must not leave part of its work behind: the triggers belonging to the
    // search index may not exist while the version still says 1.
    EXPECT_TRUE(schema_names(conn, "trigger").empty());

    testing::internal::CaptureStdout();
    ASSERT_TRUE(conn.exec("DROP TABLE songs_fts"));
    auto retried = db::migrations::run_migrations(conn);
    testing::internal::GetCapturedStdout();
    ASSERT_TRUE(retried) << retried.error();
    EXPECT_EQ(version_text(conn), "9");
}

// Here the script fails late instead of at its first statement. The obstacle is a
// gallery_image_tags table without a tag_id column, and the error names that column rather than
// the table, so the script got past the existing table before it stopped.
TEST(Migrations, FailureInsideVersionNineLeavesNoGalleryTable)
{
    test::TempDir dir;
    auto conn = open_at(dir / "ruzeze.db");
    testing::internal::CaptureStdout();
    ASSERT_TRUE(db::migrations::run_migrations_up_to(conn, 8));
    ASSERT_TRUE(conn.exec("CREATE TABLE gallery_image_tags (filename TEXT)"));
    auto failed = db::migrations::run_migrations(conn);
    testing::internal::GetCapturedStdout();
    ASSERT_FALSE(failed);
    EXPECT_EQ(failed.error(), "Erro ao aplicar migração v9: no such column: tag_id");
    EXPECT_EQ(version_text(conn), "8");
    // Both tables belong to the script that failed. Their absence shows that its statements are
    // undone together, not merely that the version was left alone.
    auto tables = schema_names(conn, "table");
    EXPECT_EQ(std::count(tables.begin(), tables.end(), "gallery_tags"), 0);
    EXPECT_EQ(std::count(tables.begin(), tables.end(), "gallery_images"), 0);
}

// Checks how the stored text becomes a number and what the next run does with that number.
TEST(Migrations, StoredVersionText)
{
    struct Case {
        const char* stored; // nullptr: no row
        int32_t version;
        bool runs_scripts;
    };
    // A leading plus is accepted, a leading space is not. Text that is no number, is empty or does
    // not fit in 32 bits (99999999999 is above 2147483647) reads as 0, the same as a missing row.
    // Versions above 9 are taken as they are and no script runs, so a database from a newer
    // program is left alone.
    const Case cases[] = {
        { "9", 9, false },
        { "10", 10, false },
        { "42", 42, false },
        { "+9", 9, false },
        { "abc", 0, true },
        { " 9", 0, true },
        { "", 0, true },
        { "99999999999", 0, true },
        { nullptr, 0, true },
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.stored ? c.stored : "<no row>");
        // Every case gets a database of its own, because the cases that read as 0 change the
        // stored version when they run.
        test::TempDir dir;
        auto conn = open_at(dir / "ruzeze.db");
        testing::internal::CaptureStdout();
        ASSERT_TRUE(db::migrations::run_migrations(conn));
        testing::internal::GetCapturedStdout();
        // A null pointer marks the case without a row, so it must not reach bind. Deleting the
        // rows leaves the meta table itself in place.
        if (c.stored) {
            auto stmt = Statement::prepare(conn, "UPDATE meta SET value = ?1 WHERE key = 'schema_version'");
            stmt->bind(1, c.stored);
            ASSERT_TRUE(stmt->run());
        } else {
            ASSERT_TRUE(conn.exec("DELETE FROM meta"));
        }
        EXPECT_EQ(db::migrations::get_schema_version(conn), c.version);
        testing::internal::CaptureStdout();
        auto result = db::migrations::run_migrations(conn);
        auto out = testing::internal::GetCapturedStdout();
        if (c.runs_scripts) {
            // v1 only creates what is missing; v2 then meets the existing index.
            ASSERT_FALSE(result);
            EXPECT_EQ(result.error(), "Erro ao aplicar migração v2: table songs_fts already exists");
            // v1 succeeded on the complete schema and recorded itself before v2 failed, so "1"
            // replaces the unreadable text, or fills in the missing row.
            EXPECT_EQ(version_text(conn), "1");
        } else {
            ASSERT_TRUE(result) << result.error();
            EXPECT_EQ(out, "[migrations] Versão atual do schema: " + std::to_string(c.version) + "\n");
        }
    }
}

// SQLite leaves foreign keys unenforced by default and keeps the setting per connection. This
// therefore checks the connection that open_connection_at returns, and that migrating does not
// leave enforcement off, as much as the schema.
TEST(Migrations, ForeignKeysAreEnforced)
{
    test::TempDir dir;
    auto conn = open_at(dir / "ruzeze.db");
    testing::internal::CaptureStdout();
    ASSERT_TRUE(db::migrations::run_migrations(conn));
    testing::internal::GetCapturedStdout();
    auto failed = conn.exec("INSERT INTO songs (title, content, collection_id) VALUES ('a', 'b', 999)");
    ASSERT_FALSE(failed);
    EXPECT_EQ(failed.error(), "FOREIGN KEY constraint failed");
}

// A seed file plus the path of an application directory that does not exist yet, so the code under
// test has to create it. The members depend on their order: dir is declared first because the two
// paths are built from it.
struct SeedFiles {
    test::TempDir dir;
    std::filesystem::path seed = dir / "seed" / "ruzeze.db";
    std::filesystem::path app_dir = dir / "home" / ".orvalen";

    SeedFiles()
    {
        std::filesystem::create_directories(seed.parent_path());
        std::ofstream(seed, std::ios::binary) << "seed bytes\0 and more";
        // The seed is made read-only, as an installed one may be. A copy that simply took over its
        // mode would give the user a database that cannot be written.
        std::filesystem::permissions(seed, std::filesystem::perms::owner_read | std::filesystem::perms::group_read);
    }
};

TEST(EnsureDbExists, CopiesTheSeedOnceWritableAndWhole)
{
    SeedFiles files;
    // The mode of a new file depends on the process umask, so it is fixed for the call and put
    // back straight after. With 022, a file requested as 0666 ends up as 0644.
    mode_t old_mask = ::umask(022);
    testing::internal::CaptureStdout();
    auto ensured = db::ensure_db_exists_in(files.app_dir, files.seed);
    auto out = testing::internal::GetCapturedStdout();
    ::umask(old_mask);
    ASSERT_TRUE(ensured) << ensured.error();
    auto target = files.app_dir / "ruzeze.db";
    EXPECT_EQ(out, "[db] Banco seed copiado para " + util::quoted(target) + "\n");
    EXPECT_EQ(read_file(target), read_file(files.seed));
    struct stat info;
    ASSERT_EQ(::stat(target.c_str(), &info), 0);
    // The mask removes the file type bits and leaves the permissions. The seed's own mode would
    // show here as 0440.
    EXPECT_EQ(info.st_mode & 0777, 0644u);
    // The target must be the only entry in the directory, so a temporary file used while copying
    // has to be gone by now.
    for (const auto& entry : std::filesystem::directory_iterator(files.app_dir))
        EXPECT_EQ(entry.path().filename(), "ruzeze.db") << "left behind: " << entry.path();

    // An existing database is kept, even when the seed is gone.
    std::ofstream(target, std::ios::binary | std::ios::trunc) << "mine";
    // With the seed removed, the second call can succeed only if it looks for an existing target
    // before it needs the seed.
    std::filesystem::remove(files.seed);
    testing::internal::CaptureStdout();
    EXPECT_TRUE(db::ensure_db_exists_in(files.app_dir, files.seed));
    EXPECT_EQ(testing::internal::GetCapturedStdout(), "");
    EXPECT_EQ(read_file(target), "mine");
}

// A file system without hard links (FAT, some network shares) and a kernel
// without renameat2's RENAME_NOREPLACE: the first start still copies the seed.
TEST(EnsureDbExists, CopiesTheSeedWithoutHardLinks)
{
    SeedFiles files;
    const auto& system = util::system_publish_calls();
    // Starts from the real calls and replaces two of them, so whatever else the table holds still
    // works on the real file system.
    util::PublishCalls without_links = system;
    without_links.link = [](const char*, const char*) {
        errno = EPERM;
        return -1;
    };
    without_links.rename_noreplace = [](const char*, const char*) {
        errno = EINVAL;
        return -1;
    };
    testing::internal::CaptureStdout();
    // The stream is spelled out only because the table of calls comes after it in the parameter
    // list.
    auto ensured = db::ensure_db_exists_in(files.app_dir, files.seed, stdout, without_links);
    auto out = testing::internal::GetCapturedStdout();
    ASSERT_TRUE(ensured) << ensured.error();
    auto target = files.app_dir / "ruzeze.db";
    EXPECT_EQ(out, "[db] Banco seed copiado para " + util::quoted(target) + "\n");
    EXPECT_EQ(read_file(target), read_file(files.seed));
    for (const auto& entry : std::filesystem::directory_iterator(files.app_dir))
        EXPECT_EQ(entry.path().filename(), "ruzeze.db") << "left behind: " << entry.path();
}

// The messages are compared whole, including quoted paths and the system's error text, because
// they are passed on to the user.
TEST(EnsureDbExists, FailureTexts)
{
    SeedFiles files;
    auto missing_seed = files.dir / "nowhere" / "ruzeze.db";
    auto blocked = files.dir / "file";
    // A regular file sits where a parent directory is needed, so creating anything below it fails
    // with ENOTDIR, number 20 on Linux.
    std::ofstream(blocked) << "x";

    struct Case {
        const char* name;
        std::filesystem::path app_dir;
        std::filesystem::path seed;
        std::string expected;
    };
    // An empty application directory stands for an unknown home. Each case has one thing wrong, so
    // the message cannot come from a different check.
    const Case cases[] = {
        { "no home", {}, files.seed, "Não foi possível determinar o diretório home" },
        { "no seed", files.app_dir, missing_seed,
            "Seed DB não encontrado em " + util::quoted(missing_seed) + ". O bundle pode estar corrompido." },
        { "directory under a file", blocked / ".orvalen", files.seed,
            "Erro ao criar diretório " + util::quoted(blocked / ".orvalen") + ": Not a directory (os error 20)" },
    };
    for (const auto& c : cases) {
        auto result = db::ensure_db_exists_in(c.app_dir, c.seed);
        ASSERT_FALSE(result) << c.name;
        EXPECT_EQ(result.error(), c.expected) << c.name;
    }
    // A missing seed must not leave an empty target behind: the next start would take it for an
    // existing database and keep it.
    EXPECT_FALSE(std::filesystem::exists(files.app_dir / "ruzeze.db"));
}

// Runs the complete start: copy the seed, migrate the copy, return the state. Errors from either
// stage come back with a prefix that tells which one failed.
TEST(StartDatabase, PrintsItsLinesAndPrefixesItsErrors)
{
    test::TempDir dir;
    auto app_dir = dir / ".orvalen";
    auto seed = dir / "seed.db";
    {
        // The inner scope ends the connection before the seed is copied as a file. Stopping at
        // version 4 leaves migrations for the start to do.
        auto conn = open_at(seed);
        testing::internal::CaptureStdout();
        ASSERT_TRUE(db::migrations::run_migrations_up_to(conn, 4));
        testing::internal::GetCapturedStdout();
    }
    testing::internal::CaptureStdout();
    auto state = db::start_database_in(app_dir, seed);
    auto out = lines_of(testing::internal::GetCapturedStdout());
    ASSERT_TRUE(state) << state.error();
    // Guards the indexing below. The number is a minimum because the lines for the later versions
    // follow.
    ASSERT_GE(out.size(), 5u);
    EXPECT_EQ(out[0], "[db] Seed path: " + util::quoted(seed));
    EXPECT_EQ(out[1], "[db] Banco seed copiado para " + util::quoted(app_dir / "ruzeze.db"));
    EXPECT_EQ(out[2], "[db] Banco de dados em: " + util::quoted(app_dir / "ruzeze.db"));
    EXPECT_EQ(out[3], "[migrations] Versão atual do schema: 4");
    EXPECT_EQ(out[4], "[migrations] Aplicando migração v5 (telemetry)...");
    // The explicit return type turns the plain version number into the Result that the callback
    // hands back.
    auto version = (*state)->with_db([](Connection& conn) -> Result<int32_t> {
        return db::migrations::get_schema_version(conn);
    });
    EXPECT_EQ(version, 9);

    test::TempDir other;
    testing::internal::CaptureStdout();
    auto failed = db::start_database_in(other / ".orvalen", other / "missing.db");
    testing::internal::GetCapturedStdout();
    ASSERT_FALSE(failed);
    EXPECT_EQ(failed.error(),
        "Erro ao garantir existência do banco: Seed DB não encontrado em " + util::quoted(other / "missing.db")
            + ". O bundle pode estar corrompido.");

    // A database the migrations cannot bring up stops the start with their text.
    auto broken_dir = other / "broken";
    std::filesystem::create_directories(broken_dir);
    {
        // The database already exists, so the missing seed passed below does not matter. It claims
        // version 1 and has a songs_fts table in the way, so v2 is the first script to run and it
        // fails.
        auto conn = open_at(broken_dir / "ruzeze.db");
        ASSERT_TRUE(conn.exec("CREATE TABLE meta (key TEXT PRIMARY KEY, value TEXT);"
                              "INSERT INTO meta VALUES ('schema_version', '1');"
                              "CREATE TABLE songs_fts (x);"));
    }
    testing::internal::CaptureStdout();
    failed = db::start_database_in(broken_dir, other / "missing.db");
    testing::internal::GetCapturedStdout();
    ASSERT_FALSE(failed);
    EXPECT_EQ(failed.error(), "Erro nas migrações: Erro ao aplicar migração v2: table songs_fts already exists");
}

TEST(Quoted, PathsAreQuotedWithEscapes)
{
    struct Case {
        std::string input;
        std::string expected;
    };
    // Accented letters stay readable, while quotes, backslashes and control characters are escaped
    // and a byte that is not valid UTF-8 appears as \xff. The last input is given its length, five
    // characters of "/tmp/" plus two single bytes.
    const Case cases[] = {
        { "/home/ana/.orvalen/ruzeze.db", "\"/home/ana/.orvalen/ruzeze.db\"" },
        { "/tmp/a \"b\"\\c", "\"/tmp/a \\\"b\\\"\\\\c\"" },
        { "/tmp/ção\n\t", "\"/tmp/ção\\n\\t\"" },
        { std::string("/tmp/\x1b\xff", 7), "\"/tmp/\\u{1b}\\xff\"" },
    };
    for (const auto& c : cases)
        EXPECT_EQ(util::quoted(c.input), c.expected) << c.input;
}

}
