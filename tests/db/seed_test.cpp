/*
 * Runs the seed-building program twice and compares its files with each other and with the seed
 * made by the build, then opens a copy of that seed to check its schema version, its three empty
 * collections, its other empty tables and its indexes. The first test treats the database as plain
 * bytes, the second reads it through the db layer.
 */
#include "db/database.hpp"
#include "db/migrations.hpp"
#include "db/songs.hpp"
#include "support/temp_home.hpp"

#include <gtest/gtest.h>

#include <cstdlib>
#include <fstream>

namespace {

std::string read_file(const std::filesystem::path& path)
{
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), {});
}

int run_make_seed(const std::filesystem::path& output)
{
    std::string command = "'";
    command += MAKE_SEED_PATH;
    // The single quotes hand each path to the shell as one argument even when it holds spaces.
    command += "' '" + output.string() + "'";
    return std::system(command.c_str());
}

int64_t count_rows(db::sqlite::Connection& conn, const char* table)
{
    auto stmt = db::sqlite::Statement::prepare(conn, std::string("SELECT COUNT(*) FROM ") + table);
    EXPECT_TRUE(stmt) << table;
    EXPECT_TRUE(stmt->step().value_or(false));
    return stmt->int64(0);
}

TEST(Seed, BuildsTheSameBytesEveryTime)
{
    test::TempDir dir;
    ASSERT_EQ(run_make_seed(dir / "a" / "ruzeze.db"), 0);
    ASSERT_EQ(run_make_seed(dir / "b" / "ruzeze.db"), 0);
    auto first = read_file(dir / "a" / "ruzeze.db");
    // read_file returns an empty string for a file it cannot open, so without this check two
    // missing outputs would compare equal.
    ASSERT_FALSE(first.empty());
    EXPECT_EQ(first, read_file(dir / "b" / "ruzeze.db"));
    EXPECT_EQ(first, read_file(BUILT_SEED_PATH)) << "the build's seed differs from a fresh one";
    // Nothing else is left in the output folder.
    EXPECT_EQ(std::distance(std::filesystem::directory_iterator(dir / "a"), {}), 1);
}

TEST(Seed, HoldsTheCollectionsAndNothingElse)
{
    test::TempDir dir;
    auto copy = dir / "ruzeze.db";
    // Works on a copy, because a write to the built seed would upset the byte comparison in the
    // other test.
    std::filesystem::copy_file(BUILT_SEED_PATH, copy);
    auto conn = db::open_connection_at(copy);
    ASSERT_TRUE(conn) << conn.error();
    EXPECT_EQ(db::migrations::get_schema_version(*conn), db::migrations::LATEST_VERSION);
    auto collections = db::songs::load_collections(*conn);
    ASSERT_TRUE(collections) << collections.error();
    std::vector<std::string> names;
    for (const auto& info : *collections) {
        names.push_back(info.name);
        EXPECT_EQ(info.song_count, 0) << info.name;
    }
    EXPECT_EQ(names, (std::vector<std::string> { "Avulsos", "CIA", "Coletânea" }));
    for (const char* table : { "songs", "settings", "telemetry_events", "gallery_tags", "gallery_images",
             "gallery_image_tags" })
        EXPECT_EQ(count_rows(*conn, table), 0) << table;
    // This INSERT adds no row: the full-text index takes it as a command to check itself and fails
    // if it is damaged.
    auto check = conn->exec("INSERT INTO songs_fts(songs_fts) VALUES('integrity-check')");
    EXPECT_TRUE(check) << check.error();
    auto quick = db::sqlite::Statement::prepare(*conn, "PRAGMA integrity_check");
    ASSERT_TRUE(quick && quick->step().value_or(false));
    EXPECT_EQ(quick->text(0), "ok");
}

}
