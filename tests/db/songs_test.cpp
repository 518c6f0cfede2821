/*
 * Drives adding, editing, deleting, reading and searching songs, and storing settings, against a
 * SQLite database, and pins the exact Portuguese error texts. The fixture supplies an open
 * connection, conn, and the helpers insert_song and exec, which write rows directly to set up
 * states such as a song with a service id. Lookups by id or key have two layers: the outer one
 * tells whether the read worked, the inner optional whether anything was found.
 */
#include "db/settings.hpp"
#include "db/songs.hpp"
#include "db_fixture.hpp"

#include <gtest/gtest.h>

namespace {

using Library = test::DbFixture;

// Two titles clash when they are equal after outer white space is cut and ASCII letters are
// compared without case, within one collection. So "CORAçãO" meets "Coração", but "CORAÇÃO" does
// not, since Ç and Ã lie outside ASCII. The case of the collection name does count.
TEST_F(Library, DuplicateTitleRulesOfAdd)
{
    struct Case {
        const char* name;
        const char* title;
        const char* collection;
        const char* expected_error; // nullptr: added
    };
    // Each row is added after "Coração Valente" in "Coletânea".
    const Case cases[] = {
        { "same title", "Coração Valente", "Coletânea", "Já existe um louvor com o título 'Coração Valente' nesta coleção" },
        { "ASCII case only", "CORAçãO VALENTE", "Coletânea", "Já existe um louvor com o título 'CORAçãO VALENTE' nesta coleção" },
        { "padded", " \t Coração Valente\u00a0 ", "Coletânea", "Já existe um louvor com o título 'Coração Valente' nesta coleção" },
        { "accented letters in other case", "CORAÇÃO VALENTE", "Coletânea", nullptr },
        { "without accents", "Coracao Valente", "Coletânea", nullptr },
        { "other collection", "Coração Valente", "CIA", nullptr },
        { "collection differing in case", "Coração Valente", "coletânea", nullptr },
        { "blank title", " \u3000\t", "Coletânea", "Título não pode ser vazio" },
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // A new database for each case keeps a song added by one row from clashing with the next.
        test::TempDir dir;
        auto conn = db::open_connection_at(dir / "ruzeze.db");
        ASSERT_TRUE(conn);
        testing::internal::CaptureStdout();
        ASSERT_TRUE(db::migrations::run_migrations(*conn));
        testing::internal::GetCapturedStdout();
        ASSERT_TRUE(db::songs::add_song(*conn, "Coração Valente", "letra", "Coletânea", std::nullopt));
        // The second song has another text and a number, so a clash rests on title and collection
        // alone. The error quotes the trimmed title, not the raw one.
        auto added = db::songs::add_song(*conn, c.title, "outra letra", c.collection, 7);
        if (c.expected_error) {
            ASSERT_FALSE(added);
            EXPECT_EQ(added.error(), c.expected_error);
        } else {
            EXPECT_TRUE(added) << added.error();
        }
    }
}

TEST_F(Library, DuplicateTitleRulesOfUpdate)
{
    int64_t first = 0;
    ASSERT_TRUE(db::songs::add_song(conn, "Alvo Mais que a Neve", "a", "Coletânea", 1));
    first = conn.last_insert_rowid();
    ASSERT_TRUE(db::songs::add_song(conn, "Rude Cruz", "b", "Coletânea", 2));
    int64_t second = conn.last_insert_rowid();
    ASSERT_TRUE(db::songs::add_song(conn, "Rude Cruz", "c", "CIA", 3));

    struct Case {
        const char* name;
        int64_t id;
        const char* title;
        const char* collection;
        const char* expected_error;
    };
    // The rows run in order on one database, and the first really renames its song. It passes
    // because a song is not compared with itself, though its stored title differs just in ASCII
    // case. The third fails on the collection the song would enter, not on the one it leaves.
    const Case cases[] = {
        { "own title in other case", first, "ALVO MAIS QUE A NEVE", "Coletânea", nullptr },
        { "another song's title", first, "rude cruz", "Coletânea", "Já existe um louvor com o título 'rude cruz' nesta coleção" },
        { "move onto a title of the target", second, "Rude Cruz", "CIA", "Já existe um louvor com o título 'Rude Cruz' nesta coleção" },
        { "blank", second, "  ", "CIA", "Título não pode ser vazio" },
        { "unknown id", 999, "Nova", "Coleção Nova", "Louvor com id 999 não encontrado" },
    };
    for (const auto& c : cases) {
        auto updated = db::songs::update_song(conn, c.id, c.title, "x", c.collection, std::nullopt);
        if (c.expected_error) {
            ASSERT_FALSE(updated) << c.name;
            EXPECT_EQ(updated.error(), c.expected_error) << c.name;
        } else {
            EXPECT_TRUE(updated) << c.name << ": " << updated.error();
        }
    }
    // The unknown id's new collection was created all the same.
    auto collections = db::songs::load_collections(conn);
    ASSERT_TRUE(collections);
    // The collection is there although the update failed, so a caller must not take an error to
    // mean that nothing was written.
    bool found = false;
    for (const auto& info : *collections)
        found |= info.name == "Coleção Nova" && info.song_count == 0;
    EXPECT_TRUE(found);
}

TEST_F(Library, AddedAndEditedSongsReadBackAsOverrides)
{
    ASSERT_TRUE(db::songs::add_song(conn, "  Novo Louvor  ", "verso 1", "Minha Coleção", 12));
    int64_t id = conn.last_insert_rowid();
    auto song = db::songs::get_song_by_id(conn, id);
    ASSERT_TRUE(song && *song);
    // Comparing the whole text fixes the key order as well as the values. The title has lost its
    // outer spaces, and a song added by hand has no apiId or addedAt yet counts as an override.
    EXPECT_EQ(db::to_json(**song).dump(),
        "{\"id\":" + std::to_string(id)
            + ",\"title\":\"Novo Louvor\",\"content\":\"verso 1\",\"collection\":\"Minha Coleção\",\"apiId\":null,"
              "\"number\":12,\"themeName\":\"-\",\"isOverride\":true,\"addedAt\":null,\"audioUrl\":null,"
              "\"subtitle\":null}");

    // A synchronised song becomes an override when edited; its service fields stay.
    int64_t synced = insert_song("Do Serviço", "texto", "Coletânea", 5, "api-5");
    exec("UPDATE songs SET added_at = '2024-01-02T03:04:05Z', audio_url = 'http://127.0.0.1/a.mp3' WHERE api_id = 'api-5'");
    ASSERT_TRUE(db::songs::update_song(conn, synced, "Do Serviço (editado)", "novo", "CIA", std::nullopt));
    auto edited = db::songs::get_song_by_id(conn, synced);
    ASSERT_TRUE(edited && *edited);
    EXPECT_TRUE((*edited)->is_override);
    EXPECT_EQ((*edited)->collection, "CIA");
    EXPECT_EQ((*edited)->api_id, std::optional<std::string>("api-5"));
    EXPECT_EQ((*edited)->added_at, std::optional<std::string>("2024-01-02T03:04:05Z"));
    EXPECT_FALSE((*edited)->number) << "an update without a number clears it";

    auto collections = db::songs::load_collections(conn);
    ASSERT_TRUE(collections);
    std::vector<std::pair<std::string, int64_t>> counts;
    for (const auto& info : *collections)
        counts.emplace_back(info.name, info.song_count);
    EXPECT_EQ(counts,
        (std::vector<std::pair<std::string, int64_t>> { { "CIA", 1 }, { "Coletânea", 0 }, { "Minha Coleção", 1 } }));
}

TEST_F(Library, DeleteTwiceAndUnknownIds)
{
    ASSERT_TRUE(db::songs::add_song(conn, "Para Apagar", "x", "Avulsos", std::nullopt));
    int64_t id = conn.last_insert_rowid();
    EXPECT_TRUE(db::songs::delete_song(conn, id));
    auto again = db::songs::delete_song(conn, id);
    ASSERT_FALSE(again);
    EXPECT_EQ(again.error(), "Louvor com id " + std::to_string(id) + " não encontrado");
    // A missing song is a successful read with an empty optional, whereas deleting it a second
    // time is an error.
    auto missing = db::songs::get_song_by_id(conn, id);
    ASSERT_TRUE(missing);
    EXPECT_FALSE(*missing);
    auto found = db::songs::search_songs(conn, "apagar", "Todas", 10, 0);
    ASSERT_TRUE(found);
    EXPECT_EQ(found->total_count, 0) << "the index forgets a deleted song";
    auto collections = db::songs::load_collections(conn);
    ASSERT_TRUE(collections);
    // The collection outlives its last song. A size of 1 also shows that the fixture's database
    // began with no other collection.
    ASSERT_EQ(collections->size(), 1u);
    EXPECT_EQ(collections->at(0).name, "Avulsos");
    EXPECT_EQ(collections->at(0).song_count, 0);
}

// A subtitle comes through when it is a JSON array made up of strings; other JSON, broken text and
// NULL read as null without failing the song. An override is true for the integers 1, 2 and -1,
// and false for 0, NULL, text, a fraction and 4294967296, which is 2 to the power 32, so its low
// 32 bits are zero.
TEST_F(Library, StoredColumnsReadByTheSongRowRule)
{
    struct Case {
        const char* name;
        const char* subtitle_sql;
        const char* override_sql;
        const char* expected_subtitle;
        bool expected_override;
    };
    const Case cases[] = {
        { "array of two strings", "'[\"linha 1\",\"linha 2\"]'", "1", "[\"linha 1\",\"linha 2\"]", true },
        { "empty array", "'[]'", "0", "[]", false },
        { "object", "'{\"a\":1}'", "2", "null", true },
        { "number", "'42'", "NULL", "null", false },
        { "broken JSON", "'[\"a\"'", "'um'", "null", false },
        { "array with a number", "'[\"a\",1]'", "1.5", "null", false },
        { "NULL", "NULL", "4294967296", "null", false },
        { "negative override", "NULL", "-1", "null", true },
    };
    for (const auto& c : cases) {
        int64_t id = insert_song(std::string("Linha ") + c.name, "x", "Coletânea");
        // The values are pasted in as SQL rather than bound, so a case picks the stored type: 1.5
        // is a real number, 'um' is text and NULL is no value.
        exec(("UPDATE songs SET subtitle = " + std::string(c.subtitle_sql) + ", override = " + c.override_sql
            + " WHERE id = " + std::to_string(id))
                 .c_str());
        auto song = db::songs::get_song_by_id(conn, id);
        ASSERT_TRUE(song && *song) << c.name;
        auto json = db::to_json(**song);
        EXPECT_EQ(json["subtitle"].dump(), c.expected_subtitle) << c.name;
        EXPECT_EQ(json["isOverride"], c.expected_override) << c.name;
    }

    // Columns that cannot be read as their type fail the read.
    int64_t bad = insert_song("Número em texto", "x", "Coletânea");
    // SQLite keeps 'doze' as text, even in a numeric column, because it cannot be converted.
    // Unlike a bad subtitle, this makes the whole read fail, with the column's index and name in
    // the error.
    exec(("UPDATE songs SET number = 'doze' WHERE id = " + std::to_string(bad)).c_str());
    auto failed = db::songs::get_song_by_id(conn, bad);
    ASSERT_FALSE(failed);
    EXPECT_EQ(failed.error(), "Erro ao ler música: Invalid column type Text at index: 5, name: number");
}

TEST_F(Library, TextIsStoredWholeAndWrittenAsValidJson)
{
    // The explicit lengths keep the bytes after the NUL: 4 + 1 + 4 = 9 here and 5 + 1 + 8 = 14
    // below. A plain literal would end at "Nulo".
    std::string title("Nulo\0meio", 9);
    std::string content("verso\0com nulo", 14);
    ASSERT_TRUE(db::songs::add_song(conn, title, content, "Avulsos", std::nullopt));
    int64_t id = conn.last_insert_rowid();
    auto song = db::songs::get_song_by_id(conn, id);
    ASSERT_TRUE(song && *song);
    EXPECT_EQ((*song)->title, title);
    EXPECT_EQ((*song)->content, content);

    // Bytes that are not UTF-8, written by some other program.
    int64_t broken = insert_song("Quebrado", "ok", "Avulsos");
    auto stmt = db::sqlite::Statement::prepare(conn, "UPDATE songs SET content = CAST(?1 AS TEXT), subtitle = ?2 WHERE id = ?3");
    ASSERT_TRUE(stmt);
    // Both texts are 5 bytes long. The bytes \xff and \xfe are invalid anywhere in UTF-8, and \xc3
    // lacks the second byte it announces.
    stmt->bind(1, std::string_view("a\xff\xfe z", 5)).bind(2, std::string_view("[\"\xc3\"]", 5)).bind(3, broken);
    ASSERT_TRUE(stmt->run());
    auto read = db::songs::get_song_by_id(conn, broken);
    ASSERT_TRUE(read && *read) << (read ? "" : read.error());
    std::string dumped = db::to_json(**read).dump();
    // Each bad byte of the content turns into its own U+FFFD. The subtitle is not repaired in this
    // way: its bad byte makes the array unreadable, so it becomes null.
    EXPECT_NE(dumped.find("\"content\":\"a\uFFFD\uFFFD z\""), std::string::npos) << dumped;
    EXPECT_NE(dumped.find("\"subtitle\":null"), std::string::npos) << dumped;
    // The two writers order keys differently: to_json starts with id, song_to_json with addedAt.
    // Calling rfind from position 0 makes this a prefix test.
    auto sorted = db::song_to_json(**read).dump();
    EXPECT_EQ(sorted.rfind("{\"addedAt\":null", 0), 0u) << sorted;
}

TEST_F(Library, SettingsStore)
{
    auto empty = db::settings::get_all_settings(conn);
    ASSERT_TRUE(empty);
    EXPECT_TRUE(empty->empty());
    EXPECT_TRUE(db::settings::auto_sync_enabled(*empty));
    EXPECT_FALSE(db::settings::last_sync_at(*empty));

    ASSERT_TRUE(db::settings::set_setting(conn, "fonte", "Arial"));
    ASSERT_TRUE(db::settings::set_setting(conn, "fonte", "Verdana"));
    ASSERT_TRUE(db::settings::set_setting(conn, "", ""));
    ASSERT_TRUE(db::settings::set_setting(conn, "last_sync_at", ""));
    auto all = db::settings::get_all_settings(conn);
    ASSERT_TRUE(all);
    EXPECT_EQ(*all, (db::settings::SettingsMap { { "", "" }, { "fonte", "Verdana" }, { "last_sync_at", "" } }));
    EXPECT_EQ(db::settings::last_sync_at(*all), std::optional<std::string>(""));
    EXPECT_EQ(db::settings::get_setting(conn, "fonte").value(), std::optional<std::string>("Verdana"));
    EXPECT_EQ(db::settings::get_setting(conn, "nada").value(), std::nullopt);

    struct Case {
        const char* stored;
        bool enabled;
    };
    // Of these texts the exact, lower-case false is the one that turns sync off; 0, no and a
    // padded false leave it on.
    const Case cases[] = { { "false", false }, { "False", true }, { "0", true }, { "no", true }, { "", true },
        { " false", true }, { "true", true } };
    for (const auto& c : cases) {
        ASSERT_TRUE(db::settings::set_setting(conn, "auto_sync_enabled", c.stored));
        auto map = db::settings::get_all_settings(conn);
        ASSERT_TRUE(map);
        EXPECT_EQ(db::settings::auto_sync_enabled(*map), c.enabled) << '"' << c.stored << '"';
    }

    // Comes last because the settings calls need this table. Reading fails while its query is
    // prepared and writing has its own message, so the two can be told apart.
    exec("DROP TABLE settings");
    auto failed = db::settings::get_all_settings(conn);
    ASSERT_FALSE(failed);
    EXPECT_EQ(failed.error(), "Erro ao preparar query de settings: no such table: settings");
    auto write = db::settings::set_setting(conn, "a", "b");
    ASSERT_FALSE(write);
    EXPECT_EQ(write.error(), "Erro ao salvar setting: no such table: settings");
}

}
