/*
 * The tests hand hand-made catalogue lists to the song sync and then read the library database
 * with SQL to see what was added, changed, linked or removed. Calls go through the fixture's
 * sync(), which runs library::sync::sync_songs under the database lock; expect_counts() checks the
 * returned totals, while count_writes() and dump_songs() tell a counted song from one that was
 * really written. Later tests cover the similarity measure and the time text on their own. The
 * last group runs the whole command against a fake HTTP service, where a failed fetch must leave
 * the stored songs alone and the lock must stay free during the download.
 */
#include "db/settings.hpp"
#include "library/sync.hpp"
#include "util/timestamps.hpp"
#include "library_fixture.hpp"

#include <future>
#include <regex>

namespace {

using namespace std::chrono_literals;
using nlohmann::json;
using test::catalogue_song;
using test::FakeResponse;
using test::Misbehaviour;

// The defaults matter to the expected results: "Coletânea JUX" is stored under the collection
// "Coletânea", and the theme "-" stands for no theme, so a protected song keeps its own.
library::ApiRuzeze song(const std::string& id, const std::string& title, const std::string& lyrics,
    const std::string& collection = "Coletânea JUX", std::optional<int64_t> number = std::nullopt, const std::string& theme = "-")
{
    library::ApiRuzeze s;
    s.id = id;
    s.title = title;
    s.lyrics = lyrics;
    s.collection_name = collection;
    s.number = number;
    s.theme_name = theme;
    return s;
}

struct SyncFixture : test::LibraryFixture {
    Result<library::SyncResult> sync(std::vector<library::ApiRuzeze> songs)
    {
        return db->with_db([&](db::sqlite::Connection& conn) { return library::sync::sync_songs(conn, std::move(songs)); });
    }

    // The ASSERT returns only from this helper, which keeps the arrow accesses below off a failed
    // result; the calling test goes on to its next line. `what` tells apart several syncs in one
    // test.
    void expect_counts(const Result<library::SyncResult>& result, uint64_t updated, uint64_t added, uint64_t removed, const char* what)
    {
        ASSERT_TRUE(result) << what << ": " << result.error();
        EXPECT_EQ(result->updated, updated) << what;
        EXPECT_EQ(result->added, added) << what;
        EXPECT_EQ(result->removed, removed) << what;
    }

    // Counts every row write to songs from now on.
    void count_writes()
    {
        // Temporary triggers fire for changes made through the connection that created them, so
        // the sync must run on the same one. AFTER UPDATE fires even when the new values equal the
        // old, which is how a needless rewrite gets noticed. Call it once per test, since a second
        // CREATE of the same names would fail.
        exec("CREATE TEMP TABLE writes (n INTEGER); INSERT INTO writes VALUES (0);"
             "CREATE TEMP TRIGGER w_u AFTER UPDATE ON main.songs BEGIN UPDATE writes SET n = n + 1; END;"
             "CREATE TEMP TRIGGER w_i AFTER INSERT ON main.songs BEGIN UPDATE writes SET n = n + 1; END;"
             "CREATE TEMP TRIGGER w_d AFTER DELETE ON main.songs BEGIN UPDATE writes SET n = n + 1; END;");
    }
    // Needs count_writes() first, because that creates the table read here.
    int64_t writes() { return count("SELECT n FROM writes"); }

    std::string dump_songs()
    {
        // quote() keeps NULL apart from the text 'NULL' and stops one NULL column from turning the
        // whole line into NULL. The inner ORDER BY gives two dumps of equal tables the same line
        // order, so they can be compared as plain strings.
        return scalar("SELECT group_concat(line, char(10)) FROM (SELECT quote(id) || '|' || quote(api_id) || '|' || quote(number) || '|' || "
                      "quote(title) || '|' || quote(content) || '|' || quote(collection_id) || '|' || quote(theme_name) || '|' || "
                      "quote(override) || '|' || quote(added_at) || '|' || quote(audio_url) || '|' || quote(subtitle) AS line "
                      "FROM songs ORDER BY id)");
    }
};

// Each song carries its own edge cases: a1 has a padded title, a valid number and both optional
// values, b2 has number 0, and c3 has a negative number and a collection name without a mapping.
// Several tests address them by position, so a1 has to stay at index 0.
std::vector<library::ApiRuzeze> three_songs()
{
    auto a = song("a1", "  Santo  ", "Santo santo santo", "Coletânea JUX", 12, "Adoração");
    a.audio_url = "http://127.0.0.1:1/a1.mp3";
    a.subtitle = std::vector<std::string> { "Hino 1", "Letra \"antiga\"" };
    return { a, song("b2", "Glória", "Glória a Deus", "Crianças, Intermediários e Adolescentes", 0),
        song("c3", "Aleluia", "Aleluia", "Outra coleção", -4) };
}

TEST_F(SyncFixture, FirstSyncInsertsDerivedValues)
{
    auto result = sync(three_songs());
    expect_counts(result, 0, 3, 0, "first");
    // The title loses its padding and the subtitle list becomes JSON text with its inner quotes
    // escaped. Since || with a NULL gives NULL, the match also proves that all six columns are
    // filled.
    EXPECT_EQ(scalar("SELECT title || '|' || number || '|' || theme_name || '|' || override || '|' || audio_url || '|' || subtitle "
                     "FROM songs WHERE api_id = 'a1'"),
        "Santo|12|Adoração|0|http://127.0.0.1:1/a1.mp3|[\"Hino 1\",\"Letra \\\"antiga\\\"\"]");
    // The service's collection names are translated before storing. The long children's name
    // becomes "CIA", and a name without a mapping, such as "Outra coleção", falls back to
    // "Avulsos".
    EXPECT_EQ(scalar("SELECT c.name FROM songs s JOIN collections c ON c.id = s.collection_id WHERE api_id = 'a1'"), "Coletânea");
    EXPECT_EQ(scalar("SELECT c.name FROM songs s JOIN collections c ON c.id = s.collection_id WHERE api_id = 'b2'"), "CIA");
    EXPECT_EQ(scalar("SELECT c.name FROM songs s JOIN collections c ON c.id = s.collection_id WHERE api_id = 'c3'"), "Avulsos");
    // Zero and negative numbers are stored as NULL, so 0 from b2 and -4 from c3 both end up the
    // same as a song without a number.
    EXPECT_EQ(scalar("SELECT quote(number) FROM songs WHERE api_id = 'b2'"), "NULL");
    EXPECT_EQ(scalar("SELECT quote(number) FROM songs WHERE api_id = 'c3'"), "NULL");
    EXPECT_EQ(scalar("SELECT quote(subtitle) FROM songs WHERE api_id = 'b2'"), "NULL");
    // Accepts no fraction or one of exactly 3, 6 or 9 digits, and the offset must be written
    // +00:00: "2023-11-14T22:13:20.120+00:00" matches, while the same time ending in "Z" does not.
    std::regex time_text(R"(\d{4}-\d\d-\d\dT\d\d:\d\d:\d\d(\.(\d{3}|\d{6}|\d{9}))?\+00:00)");
    EXPECT_TRUE(std::regex_match(scalar("SELECT added_at FROM songs WHERE api_id = 'a1'"), time_text));
    EXPECT_TRUE(std::regex_match(scalar("SELECT value FROM settings WHERE key = 'last_sync_at'"), time_text));
    // The full-text index follows the inserts.
    EXPECT_EQ(count("SELECT COUNT(*) FROM songs_fts WHERE songs_fts MATCH 'gloria'"), 1);
}

TEST_F(SyncFixture, AnUnchangedResyncCountsUpdatesButWritesNoSong)
{
    expect_counts(sync(three_songs()), 0, 3, 0, "first");
    std::string before = dump_songs();
    // Set up after the first sync, so that its three inserts are not counted.
    count_writes();
    // `updated` counts catalogue entries that matched a linked song, not rows written: three
    // matches here, yet zero writes.
    expect_counts(sync(three_songs()), 3, 0, 0, "second");
    EXPECT_EQ(writes(), 0);
    EXPECT_EQ(dump_songs(), before);
}

TEST_F(SyncFixture, AChangedSongIsRewrittenAndMissingOptionalValuesAreCleared)
{
    expect_counts(sync(three_songs()), 0, 3, 0, "first");
    auto changed = three_songs();
    changed[0].lyrics = "Santo é o Senhor";
    changed[0].audio_url.reset();
    changed[0].subtitle.reset();
    count_writes();
    // All three songs count as updated, but only a1 differs. Its three changes must arrive in one
    // UPDATE, as a second statement on that row would make writes() return 2.
    expect_counts(sync(changed), 3, 0, 0, "second");
    EXPECT_EQ(writes(), 1);
    EXPECT_EQ(scalar("SELECT content || '|' || quote(audio_url) || '|' || quote(subtitle) FROM songs WHERE api_id = 'a1'"),
        "Santo é o Senhor|NULL|NULL");
}

TEST_F(SyncFixture, ADuplicateIdInTheCatalogueEndsWithTheLaterValues)
{
    expect_counts(sync({ song("a1", "Santo", "v1") }), 0, 1, 0, "first");
    // The stored text starts as v1. If the second entry were compared with the row as it was
    // before the run, it would look unchanged and be skipped, leaving v2 behind; the comparison
    // has to take in what the first entry wrote. Both entries count, hence 2.
    expect_counts(sync({ song("a1", "Santo", "v2"), song("a1", "Santo", "v1") }), 2, 0, 0, "second");
    EXPECT_EQ(scalar("SELECT content FROM songs WHERE api_id = 'a1'"), "v1");
}

TEST_F(SyncFixture, ProtectedSongsKeepTheirTextAndStay)
{
    // The rows are inserted directly so that they start out linked and with a chosen override
    // flag. Having linked songs also keeps the title pass out of this run.
    int64_t coletanea = collection("Coletânea");
    exec("INSERT INTO songs (api_id, title, content, collection_id, theme_name, override) VALUES "
         "('p1', 'Meu Santo', 'minha letra', " + std::to_string(coletanea) + ", 'Antigo', 1),"
         "('p2', 'Meu Glória', 'minha letra 2', " + std::to_string(coletanea) + ", 'Antigo', 1),"
         "('p3', 'Removido', 'letra', " + std::to_string(coletanea) + ", '-', 1),"
         "('n4', 'Some', 'letra', " + std::to_string(coletanea) + ", '-', 0)");
    auto result = sync({ song("p1", "Santo", "letra do serviço", "Coletânea JUX", 5, "-"),
        song("p2", "Glória", "letra do serviço", "Coletânea JUX", 5, "Natal") });
    // p1: theme "-" → untouched and not counted; p2: only its theme; p3 protected stays; n4 removed.
    expect_counts(result, 1, 0, 1, "sync");
    // The service sends number 5 for p1, yet the column stays NULL: protection covers the number
    // as well as title and text.
    EXPECT_EQ(scalar("SELECT title || '|' || content || '|' || theme_name || '|' || quote(number) FROM songs WHERE api_id = 'p1'"),
        "Meu Santo|minha letra|Antigo|NULL");
    EXPECT_EQ(scalar("SELECT title || '|' || content || '|' || theme_name FROM songs WHERE api_id = 'p2'"), "Meu Glória|minha letra 2|Natal");
    EXPECT_EQ(count("SELECT COUNT(*) FROM songs WHERE api_id = 'p3'"), 1);
    EXPECT_EQ(count("SELECT COUNT(*) FROM songs WHERE api_id = 'n4'"), 0);
}

TEST_F(SyncFixture, AnEmptyCatalogueRemovesEveryUnprotectedLinkedSong)
{
    expect_counts(sync(three_songs()), 0, 3, 0, "first");
    exec("UPDATE songs SET override = 1 WHERE api_id = 'b2'");
    // This row has no api_id and is also marked override, so it stays. Of the three linked songs
    // a1 and c3 go and b2 is protected, which gives 2 removed and 2 left.
    exec("INSERT INTO songs (title, content, collection_id, override) VALUES ('Local', 'x', 1, 1)");
    // An empty list is a valid catalogue, not an error, so it clears out the linked songs. A
    // failed download must therefore never reach this point as an empty list.
    expect_counts(sync({}), 0, 0, 2, "empty");
    EXPECT_EQ(count("SELECT COUNT(*) FROM songs"), 2);
}

TEST_F(SyncFixture, WithoutLinkedSongsLocalSongsAreMatchedByTitleFirst)
{
    int64_t coletanea = collection("Coletânea");
    exec("INSERT INTO songs (title, content, collection_id, theme_name, override) VALUES "
         "('SANTO', 'texto local', " + std::to_string(coletanea) + ", '-', 1)");
    // The title matches regardless of case, and the differing lyrics do not prevent the link,
    // unlike in the clash handling of the main pass. The number 7 comes from the title pass too,
    // since the main pass leaves the number of a protected song alone.
    auto result = sync({ song("a1", "santo", "texto do serviço", "Coletânea JUX", 7, "Louvor") });
    // Linked by the title pass; protected, so only its theme is set again.
    expect_counts(result, 1, 0, 0, "rematch");
    EXPECT_EQ(scalar("SELECT api_id || '|' || number || '|' || theme_name || '|' || content FROM songs"), "a1|7|Louvor|texto local");
}

TEST_F(SyncFixture, TheTitlePassSkipsSongsWhoseCollectionIsMissing)
{
    int64_t other = collection("Outra");
    exec("INSERT INTO songs (title, content, collection_id) VALUES ('Santo', 'Santo santo', " + std::to_string(other) + ")");
    // "Sem mapa" falls back to "Avulsos", which does not exist yet, so the title pass has no
    // collection to search and passes over the song. The main pass then creates the collection and
    // inserts the song there, although "Outra" holds the same title and lyrics.
    auto result = sync({ song("a1", "Santo", "Santo santo", "Sem mapa") });
    expect_counts(result, 0, 1, 0, "no Avulsos yet");
    EXPECT_EQ(count("SELECT COUNT(*) FROM collections WHERE name = 'Avulsos'"), 1);
    EXPECT_EQ(scalar("SELECT quote(api_id) FROM songs WHERE collection_id = " + std::to_string(other)), "NULL");
}

TEST_F(SyncFixture, AClashingTitleAdoptsTheLocalSongOnlyWhenTheLyricsAreClose)
{
    int64_t coletanea = collection("Coletânea");
    std::string c = std::to_string(coletanea);
    // One linked song keeps the title pass from running.
    exec("INSERT INTO songs (api_id, title, content, collection_id) VALUES ('z9', 'Outro', 'x', " + c + ")");
    exec("INSERT INTO songs (title, content, collection_id, theme_name, override) VALUES "
         "('Santo', 'um dois três quatro cinco seis sete oito nove dez', " + c + ", 'Meu', 0),"
         "('Glória', 'a b c d e f g h i j', " + c + ", 'Meu', 1),"
         "('Aleluia', 'nada parecido', " + c + ", '-', 0)");
    // Lyrics are compared as sets of lower-cased words. For s1 only the case differs, so the
    // similarity is 1. For l1 the two stored words and the three sent ones share nothing, 0 / 5 =
    // 0, so the song is neither linked nor inserted, as its title is already taken in that
    // collection.
    auto result = sync({
        song("z9", "Outro", "x"),
        song("s1", "SANTO", "Um dois três quatro cinco seis sete oito nove dez", "Coletânea JUX", 3, "Serviço"),
        song("g1", "glória", "a b c d e f g h i j", "Coletânea JUX", 4, "-"),
        song("l1", "Aleluia", "outra letra completamente", "Coletânea JUX"),
    });
    // z9 unchanged (1), s1 adopted and rewritten (1), g1 adopted keeping its own theme (1), l1 skipped.
    expect_counts(result, 3, 0, 0, "adoption");
    EXPECT_EQ(scalar("SELECT title || '|' || theme_name || '|' || number FROM songs WHERE api_id = 's1'"), "SANTO|Serviço|3");
    // g1 is protected, so adoption gives it the api_id but neither the service's title spelling
    // nor its number 4. It still counts as updated, whereas an already linked protected song with
    // theme "-" does not.
    EXPECT_EQ(scalar("SELECT title || '|' || theme_name || '|' || quote(number) FROM songs WHERE api_id = 'g1'"), "Glória|Meu|NULL");
    EXPECT_EQ(scalar("SELECT quote(api_id) FROM songs WHERE title = 'Aleluia'"), "NULL");
    EXPECT_EQ(count("SELECT COUNT(*) FROM songs WHERE api_id = 'l1'"), 0);
}

TEST_F(SyncFixture, AFailureInTheMainPassLeavesEverythingAsItWas)
{
    expect_counts(sync({ song("a1", "Santo", "x"), song("b2", "Glória", "y") }), 0, 2, 0, "first");
    // A marker that no real sync time can equal, so any rewrite of the setting would show.
    exec("UPDATE settings SET value = 'antes' WHERE key = 'last_sync_at'");
    std::string before = dump_songs();
    // b2 takes a1's title in the same collection: the rewrite breaks UNIQUE(title, collection_id).
    auto result = sync({ song("a1", "Santo", "novo"), song("b2", "santo", "y"), song("c3", "Novo", "z") });
    ASSERT_FALSE(result);
    // Only the start is compared, because SQLite goes on to name what the constraint covers.
    EXPECT_TRUE(result.error().starts_with("Erro ao atualizar song: UNIQUE constraint failed")) << result.error();
    EXPECT_EQ(dump_songs(), before);
    EXPECT_EQ(scalar("SELECT value FROM settings WHERE key = 'last_sync_at'"), "antes");
}

TEST_F(SyncFixture, AFailureToStoreTheSyncTimeRollsTheSongsBack)
{
    // The trigger makes the last write of the run fail after the songs were accepted. Zero songs
    // afterwards means that songs and sync time share one transaction; RAISE supplies the text
    // after the prefix.
    exec("CREATE TRIGGER no_sync_time BEFORE INSERT ON settings WHEN NEW.key = 'last_sync_at' "
         "BEGIN SELECT RAISE(ABORT, 'bloqueado'); END");
    auto result = sync(three_songs());
    ASSERT_FALSE(result);
    EXPECT_EQ(result.error(), "Erro ao salvar setting: bloqueado");
    EXPECT_EQ(count("SELECT COUNT(*) FROM songs"), 0);
    EXPECT_EQ(count("SELECT COUNT(*) FROM settings WHERE key = 'last_sync_at'"), 0);
}

// A temporary view of the same name shadows the table for the run's fixed
// queries; json() of a row's own name or title fails when that row is stepped
// (a constant argument would be evaluated once, before the first row), and a
// text in place of an integer fails when the row is read.
TEST_F(SyncFixture, AnUnreadableCollectionOrSongRowAnswersItsReadText)
{
    // In the collection cases `view` holds a whole CREATE statement; in the song cases it holds
    // just the leading columns, and the loop builds the statement around them.
    struct Case {
        const char* name;
        const char* view;
        const char* expected;
    };
    // The cases below pick their broken row by id 1 or 2, so these rows must exist before the
    // views are made.
    for (const char* name : { "Avulsos", "CIA", "Coletânea" })
        collection(name);
    // Without linked songs the title pass reads the collections.
    const Case collection_cases[] = {
        { "first collection row fails",
            "CREATE TEMP VIEW collections AS SELECT id, CASE WHEN id = 1 THEN json(name) ELSE name END AS name FROM main.collections",
            "Erro ao ler coleção: malformed JSON" },
        { "a later collection row fails",
            "CREATE TEMP VIEW collections AS SELECT id, CASE WHEN id = 2 THEN json(name) ELSE name END AS name FROM main.collections",
            "Erro ao ler coleção: malformed JSON" },
        { "a collection id is text",
            "CREATE TEMP VIEW collections AS SELECT CASE WHEN id = 2 THEN 'dois' ELSE id END AS id, name FROM main.collections",
            "Erro ao ler coleção: tipo de coluna inválido" },
    };
    for (const auto& c : collection_cases) {
        exec(c.view);
        auto result = sync(three_songs());
        // Dropped before the first ASSERT, because the next case creates a view of the same name.
        exec("DROP VIEW temp.collections");
        ASSERT_FALSE(result) << c.name;
        EXPECT_EQ(result.error(), c.expected) << c.name;
        EXPECT_EQ(count("SELECT COUNT(*) FROM songs"), 0) << c.name;
    }

    // With linked songs the main pass reads them first.
    expect_counts(sync(three_songs()), 0, 3, 0, "linking");
    std::string before = dump_songs();
    // Completes each song case: the case supplies override and id with a trailing comma, and this
    // adds the other columns and the source. Naming main.songs keeps the view from referring to
    // itself.
    const char* columns = "api_id, number, title, content, collection_id, theme_name, audio_url, subtitle FROM main.songs";
    const Case song_cases[] = {
        { "first song row fails", "CASE WHEN id = 1 THEN json(title) ELSE override END AS override, id, ",
            "Erro ao ler song: malformed JSON" },
        { "a later song row fails", "CASE WHEN id = 3 THEN json(title) ELSE override END AS override, id, ",
            "Erro ao ler song: malformed JSON" },
        { "a song id is text", "override, CASE WHEN id = 2 THEN 'dois' ELSE id END AS id, ",
            "Erro ao ler song: tipo de coluna inválido em id ou api_id" },
    };
    for (const auto& c : song_cases) {
        exec(std::string("CREATE TEMP VIEW songs AS SELECT ") + c.view + columns);
        auto result = sync(three_songs());
        // The view has to go before dump_songs() runs, since that reads plain `songs` and the view
        // has no added_at column.
        exec("DROP VIEW temp.songs");
        ASSERT_FALSE(result) << c.name;
        EXPECT_EQ(result.error(), c.expected) << c.name;
        EXPECT_EQ(dump_songs(), before) << c.name;
    }
    // An api_id that is not text, in place of the title's.
    exec("CREATE TEMP VIEW songs AS SELECT id, CASE WHEN id = 2 THEN 7 ELSE api_id END AS api_id, override, number, title, "
         "content, collection_id, theme_name, audio_url, subtitle FROM main.songs");
    auto result = sync(three_songs());
    exec("DROP VIEW temp.songs");
    ASSERT_FALSE(result);
    EXPECT_EQ(result.error(), "Erro ao ler song: tipo de coluna inválido em id ou api_id");
}

// The subtitle is written as JSON while the database lock is held; a list the
// writer refuses (text that is not UTF-8) must neither throw nor poison it.
TEST_F(SyncFixture, ASubtitleThatCannotBeWrittenIsStoredEmpty)
{
    auto songs = three_songs();
    // The bytes 0xFF and 0xFE never occur in valid UTF-8, and nlohmann's dump() throws on them by
    // default. The song is still added, with an empty text as subtitle, which differs from the
    // NULL of a song that has none.
    songs[0].subtitle = std::vector<std::string> { "Hino", "\xff\xfe" };
    Result<library::SyncResult> result;
    ASSERT_NO_THROW(result = sync(std::move(songs)));
    expect_counts(result, 0, 3, 0, "sync");
    EXPECT_FALSE(db->is_poisoned());
    EXPECT_EQ(scalar("SELECT quote(subtitle) FROM songs WHERE api_id = 'a1'"), "''");
}

TEST(ContentSimilarity, IsTheJaccardIndexOfLowerCasedWords)
{
    struct Row {
        const char* a;
        const char* b;
        double expected;
    };
    // Two texts without words count as equal instead of dividing 0 by 0, and the no-break space
    // separates words like other blanks. Repeats are ignored and punctuation stays on its word: "a
    // b, " gives {a, "b,"}, which shares one of three words with {a, b}, so 1/3.
    const Row rows[] = {
        { "", "", 1.0 },
        { "  \n\t", "\u00a0", 1.0 },
        { "", "palavra", 0.0 },
        { "a b c", "A B C", 1.0 },
        { "ÁGUA viva", "água VIVA", 1.0 },
        { "a b", "a b, ", 1.0 / 3.0 },
        { "a a a b", "a b", 1.0 },
        { "a b c d", "a b c e", 3.0 / 5.0 },
    };
    for (const auto& row : rows)
        EXPECT_DOUBLE_EQ(library::sync::content_similarity(row.a, row.b), row.expected) << "'" << row.a << "' vs '" << row.b << "'";
}

TEST(TimeText, UsesTheShortestExactFraction)
{
    using namespace std::chrono;
    struct Row {
        nanoseconds since_epoch;
        const char* text;
    };
    // The fraction grows in steps of three digits, so 120 ms prints as .120 and a whole second
    // prints none. The 5 ns row needs a system_clock that counts nanoseconds, as the cast would
    // otherwise cut it to zero.
    const Row rows[] = {
        { seconds(0), "1970-01-01T00:00:00+00:00" },
        { seconds(1700000000) + milliseconds(120), "2023-11-14T22:13:20.120+00:00" },
        { seconds(1700000000) + microseconds(123456), "2023-11-14T22:13:20.123456+00:00" },
        { seconds(1700000000) + nanoseconds(5), "2023-11-14T22:13:20.000000005+00:00" },
    };
    for (const auto& row : rows)
        EXPECT_EQ(util::rfc3339_utc(system_clock::time_point(duration_cast<system_clock::duration>(row.since_epoch))), row.text);
}

// The whole command against the fake service.
struct SyncCommandFixture : SyncFixture {
    net::HttpClient client = std::move(*net::HttpClient::build(std::chrono::seconds(10)));
    // `fake` belongs to the base fixture, so it is already constructed when its address is read
    // here.
    library::ServiceConfig service { fake.base_url(), "0123456789abcdefABCDEF0123456789" };
};

TEST_F(SyncCommandFixture, FetchFailuresLeaveTheLibraryAndTheSyncTimeAlone)
{
    fake.set_catalogue(json::array({ catalogue_song("a1", "Santo", "x") }));
    ASSERT_TRUE(library::sync::sync_songs_cmd(*db, client, service));
    exec("UPDATE settings SET value = 'antes' WHERE key = 'last_sync_at'");
    std::string before = dump_songs();
    // The first body is a valid empty list on purpose: if the status were ignored, it would pass
    // for an empty catalogue and a1 would be removed. The second is valid JSON but not a list, and
    // the third breaks off during transfer.
    const FakeResponse failures[] = {
        FakeResponse { 503, "[]" },
        FakeResponse { 200, "{}" },
        FakeResponse { 200, "[]", "application/json", {}, Misbehaviour::CutMidBody },
    };
    for (const auto& failure : failures) {
        fake.set("/public/ruzezes", failure);
        auto result = library::sync::sync_songs_cmd(*db, client, service);
        ASSERT_FALSE(result) << failure.status;
        EXPECT_EQ(dump_songs(), before);
        EXPECT_EQ(scalar("SELECT value FROM settings WHERE key = 'last_sync_at'"), "antes");
    }
}

TEST_F(SyncCommandFixture, APoisonedLockAnswersTheDatabaseText)
{
    fake.set_catalogue(json::array());
    // The service still answers properly, so the error below comes from the lock and not from the
    // fetch.
    db->poison_for_tests();
    auto result = library::sync::sync_songs_cmd(*db, client, service);
    ASSERT_FALSE(result);
    EXPECT_EQ(result.error(), "Erro ao acessar banco: poisoned lock: another task failed inside");
}

// While the catalogue is on its way the database stays free for everyone else.
TEST_F(SyncCommandFixture, NoLockIsHeldWhileTheCatalogueIsFetched)
{
    FakeResponse stalled { 200, json::array({ catalogue_song("a1", "Santo", "x") }).dump() };
    stalled.misbehaviour = Misbehaviour::StallBeforeHead;
    fake.set("/public/ruzezes", stalled);
    // std::launch::async forces a separate thread; with the default policy the call could be put
    // off until get(), and wait_for_stalled() would have no request to wait for.
    auto running = std::async(std::launch::async, [&] { return library::sync::sync_songs_cmd(*db, client, service, 60s); });
    fake.wait_for_stalled(1);
    auto read = db->with_db([](db::sqlite::Connection& conn) { return db::settings::get_all_settings(conn); });
    // EXPECT rather than ASSERT: an early return would destroy the future, whose destructor waits
    // for the task, while the stalled answer had not been released.
    EXPECT_TRUE(read);
    // Shows that the sync was still under way when the read finished, so the read did not simply
    // come after it.
    EXPECT_EQ(running.wait_for(0s), std::future_status::timeout);
    fake.release_stalls();
    auto result = running.get();
    expect_counts(result, 0, 1, 0, "after the stall");
}

}
