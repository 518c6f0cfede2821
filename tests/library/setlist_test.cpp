/*
 * Checks how the entries of a downloaded setlist are matched to songs in the local database. An
 * entry is looked up by its service id first, then by its trimmed, ASCII-folded title among songs
 * without an id, and a title counts as found when exactly one song has it. The fixture fills a
 * migrated database and the fake service supplies the setlist over HTTP, so a test sets the
 * answer, runs the import and compares the songs and the unmatched titles. The last tests cover
 * the JSON form, the untouched library and two database failures.
 */
#include "library/setlist.hpp"
#include "library_fixture.hpp"

namespace {

using nlohmann::json;

struct SetlistFixture : test::LibraryFixture {
    net::HttpClient client = std::move(*net::HttpClient::build(std::chrono::seconds(10)));
    library::ServiceConfig service { fake.base_url(), "0123456789abcdefABCDEF0123456789" };

    void SetUp() override
    {
        std::string a = std::to_string(collection("Coletânea"));
        std::string b = std::to_string(collection("CIA"));
        // The collections come first because their ids go into this statement. Songs 4 and 5 share
        // a title across collections, 6 and 7 differ in ASCII case alone, 8 ends in a space, and 1
        // and 9 have service ids, so their titles are no candidates.
        exec("INSERT INTO songs (id, api_id, title, content, collection_id) VALUES "
             "(1, 'id-1', 'Santo Linked', 'l1', " + a + "),"
             "(2, NULL, 'SANTO', 'l2', " + a + "),"
             "(3, NULL, 'Água Viva', 'l3', " + a + "),"
             "(4, NULL, 'Duplo', 'l4', " + a + "),"
             "(5, NULL, 'Duplo', 'l5', " + b + "),"
             "(6, NULL, 'Caso', 'l6', " + a + "),"
             "(7, NULL, 'CASO', 'l7', " + b + "),"
             "(8, NULL, 'Espaço ', 'l8', " + a + "),"
             "(9, 'id-9', 'Com Id', 'l9', " + a + ")");
    }

    // "songs" as ids and "notFoundTitles" as given.
    std::pair<std::vector<int64_t>, std::vector<std::string>> import(const json& setlist)
    {
        // Replaces the answer of the previous call, which lets a table of setlists run against one
        // fixture.
        fake.set_json("/public/setlists/s", setlist);
        auto result = library::setlist::import_setlist(*db, client, service, "s");
        EXPECT_TRUE(result) << result.error();
        std::pair<std::vector<int64_t>, std::vector<std::string>> out;
        // EXPECT_TRUE does not stop the function, and ASSERT_TRUE cannot be used where a value is
        // returned, so this return keeps a failed result from being dereferenced.
        if (!result)
            return out;
        for (const auto& song : result->songs)
            out.first.push_back(song.id);
        out.second = result->not_found_titles;
        return out;
    }
};

// Pairs that begin with a string make nlohmann::json build an object here, not an array of arrays.
json entry(const std::string& id, const std::string& title)
{
    return json { { "id", id }, { "title", title } };
}

TEST_F(SetlistFixture, MatchesByIdThenByUniqueTitle)
{
    struct Row {
        const char* name;
        json setlist;
        std::vector<int64_t> songs;
        std::vector<std::string> not_found;
    };
    // Folding touches A to Z alone: "ÁGUA VIVA" and the stored "Água Viva" both become "Água
    // viva", while "água viva" begins with different bytes. The entry's title is trimmed but the
    // stored one is not, so "Espaço" misses "Espaço ". Repeated entries yield repeated songs or
    // repeated titles, without merging.
    const Row rows[] = {
        { "empty", json::array(), {}, {} },
        { "by id, titles ignored", json::array({ entry("id-1", "Qualquer") }), { 1 }, {} },
        { "repeated id", json::array({ entry("id-1", "x"), entry("id-1", "y") }), { 1, 1 }, {} },
        { "by title, ASCII case folded", json::array({ entry("nope", "santo") }), { 2 }, {} },
        { "Santo and ' santo ' resolve together",
            json::array({ entry("n1", "Santo"), entry("n2", " santo ") }), { 2, 2 }, {} },
        { "title of a song that has an id is not looked at", json::array({ entry("nope", "Com Id") }), {}, { "Com Id" } },
        { "same title in two collections", json::array({ entry("nope", "Duplo") }), {}, { "Duplo" } },
        { "titles differing in ASCII case", json::array({ entry("nope", "caso") }), {}, { "caso" } },
        { "small á does not find capital Á", json::array({ entry("nope", "água viva") }), {}, { "água viva" } },
        { "capital letters find it", json::array({ entry("nope", "ÁGUA VIVA") }), { 3 }, {} },
        { "stored trailing space is never found", json::array({ entry("nope", "Espaço") }), {}, { "Espaço" } },
        { "unmatched keeps its spaces, twice",
            json::array({ entry("", "  Nada  "), entry("", "  Nada  ") }), {}, { "  Nada  ", "  Nada  " } },
        { "order follows the setlist",
            json::array({ entry("x", "Nada"), entry("id-9", ""), entry("y", "SANTO"), entry("id-1", "") }), { 9, 2, 1 }, { "Nada" } },
        { "pair form and extra members",
            json::parse(R"([["id-1","t"],{"id":"q","title":"Santo","position":2,"artist":"A"}])"), { 1, 2 }, {} },
    };
    for (const auto& row : rows) {
        auto [songs, not_found] = import(row.setlist);
        EXPECT_EQ(songs, row.songs) << row.name;
        EXPECT_EQ(not_found, row.not_found) << row.name;
    }
}

TEST_F(SetlistFixture, TheResultCarriesWholeSongsInOrder)
{
    fake.set_json("/public/setlists/s", json::array({ entry("id-1", "x"), entry("-", "Nada") }));
    auto result = library::setlist::import_setlist(*db, client, service, "s");
    ASSERT_TRUE(result) << result.error();
    auto out = library::to_json(*result);
    // Columns the fixture left unset still appear, as null or with their default, and the key
    // order is part of the comparison.
    EXPECT_EQ(out.dump(),
        R"({"songs":[{"id":1,"title":"Santo Linked","content":"l1","collection":"Coletânea","apiId":"id-1","number":null,)"
        R"("themeName":"-","isOverride":false,"addedAt":null,"audioUrl":null,"subtitle":null}],"notFoundTitles":["Nada"]})");
}

TEST_F(SetlistFixture, ImportChangesNothingInTheLibrary)
{
    // quote() turns a null api_id into the text NULL. Without it the concatenation would be null
    // for such songs, group_concat would skip them, and a wrongly linked song 2 would go
    // unnoticed.
    std::string before = scalar("SELECT group_concat(id || title || quote(api_id)) FROM songs");
    import(json::array({ entry("id-1", "x"), entry("n", "SANTO") }));
    EXPECT_EQ(scalar("SELECT group_concat(id || title || quote(api_id)) FROM songs"), before);
}

TEST_F(SetlistFixture, TooManyValuesForOneStatementFailWithThePrepareText)
{
    // A small host-parameter limit stands for SQLite's own, whatever this build's is.
    auto limited = db->with_db([](db::sqlite::Connection& conn) -> VoidResult {
        // The limit belongs to this connection, which the fixture opens anew for each test, so
        // other tests keep the usual one.
        sqlite3_limit(conn.get(), SQLITE_LIMIT_VARIABLE_NUMBER, 50);
        return {};
    });
    ASSERT_TRUE(limited);
    json setlist = json::array();
    // The ids are distinct, so removing duplicates could not bring the 51 values down to the limit
    // of 50.
    for (int i = 0; i < 51; ++i)
        setlist.push_back(entry("n" + std::to_string(i), "t" + std::to_string(i)));
    fake.set_json("/public/setlists/s", setlist);
    auto result = library::setlist::import_setlist(*db, client, service, "s");
    ASSERT_FALSE(result);
    EXPECT_TRUE(result.error().starts_with("Erro ao preparar busca por api_ids: too many SQL variables")) << result.error();
}

TEST_F(SetlistFixture, APoisonedLockAnswersTheDatabaseText)
{
    // The setlist is valid and empty, so the download succeeds and the error can come from the
    // lock alone. It also shows that an empty setlist still reaches the database.
    fake.set_json("/public/setlists/s", json::array());
    db->poison_for_tests();
    auto result = library::setlist::import_setlist(*db, client, service, "s");
    ASSERT_FALSE(result);
    EXPECT_EQ(result.error(), "Erro ao acessar banco: poisoned lock: another task failed inside");
}

}
