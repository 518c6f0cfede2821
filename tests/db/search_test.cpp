/*
 * Checks which songs a search returns, in what order and with what total, and how typed text
 * becomes a full-text query. One fixture holds ten hand-picked songs and a table of queries with
 * fixed answers, run under both search plans. The other generates a larger library and has no
 * fixed answers: it runs each query under both plans and requires the same result from them. Both
 * build on test::DbFixture, whose SetUp has to run before songs are inserted.
 */
#include "db/songs.hpp"
#include "db_fixture.hpp"

#include <gtest/gtest.h>

#include <random>

namespace {

// The songs are chosen to set ranking rules against each other: numbers sharing their first
// digits, the same word in a title and in lyrics, and titles with accents, punctuation or uneven
// spacing. Changing one of them can shift several expected lists.
struct Search : test::DbFixture {
    // Ids of the library below, by name.
    int64_t coracao, grandioso, rude_cruz, castelo, santo, aguas, gloria, quem_sou, jesus, caminho;

    void SetUp() override
    {
        // The base fixture goes first, because the inserts below need what it sets up.
        test::DbFixture::SetUp();
        collection("Coletânea");
        collection("CIA");
        collection("Avulsos");
        coracao = insert_song("Coração Valente", "Deus é fiel em todo tempo", "Coletânea", 10);
        grandioso = insert_song("Grandioso És Tu", "Senhor meu Deus quando eu maravilhado", "Coletânea", 100);
        rude_cruz = insert_song("Rude Cruz",
            "Numa colina distante eu vejo a rude cruz, emblema de afronta e de dor; mas eu amo essa cruz "
            "onde morreu meu Jesus, e por ela entreguei meu coração",
            "Coletânea", 101);
        castelo = insert_song("Castelo Forte", "Castelo forte é nosso Deus", "CIA", 1);
        santo = insert_song("Santo, Santo, Santo!", "Deus Todo-Poderoso", "CIA", 1000);
        // The word coração occurs three times in this short text but only once in the long lyrics
        // of rude_cruz, so relevance puts this song ahead. It has no number, like the four after
        // it.
        aguas = insert_song("Águas Purificadoras", "água viva coração coração coração", "Avulsos");
        gloria = insert_song("A Deus Seja a Glória", "tributai ao Senhor", "Avulsos");
        quem_sou = insert_song("O Que É Que Eu Sou", "sem ti nada sou", "Avulsos");
        // Once case, accents, punctuation and repeated spaces are folded, this title equals "jesus
        // e o caminho". The next song repeats those words far more often, so only a rule for exact
        // titles can put this one first.
        jesus = insert_song("Jesus,  É  o   Caminho!", "luz", "Avulsos");
        caminho = insert_song("Caminho de Jesus", "jesus jesus caminho caminho jesus caminho", "Avulsos");
    }

    // Keeps the order of the result, so comparing id lists checks ranking as well as membership.
    std::vector<int64_t> ids(const db::songs::SearchResult& result)
    {
        std::vector<int64_t> out;
        for (const auto& song : result.songs)
            out.push_back(song.id);
        return out;
    }
};

// The form of the query picks the search: blank or fully stripped text lists songs, ASCII digits
// alone match the start of the song number, and anything else goes to full text.
TEST_F(Search, Rules)
{
    struct Case {
        const char* name;
        // A std::string, not a pointer, because two queries contain U+0000 and are built with an
        // explicit length: "cora", the zero and "cao" make 8.
        std::string query;
        const char* category;
        uint32_t limit;
        uint32_t offset;
        std::vector<int64_t> expected;
        // Counts matches beyond the page as well, but an empty page of a listing or number search
        // reports 0: "1" has five matches, yet offset 5 gives a total of 0. Full text keeps its
        // count of 3 even past the end or with limit 0.
        int64_t total;
    };
    // Listings put numbered songs first, by number, then the rest by title. Águas comes after "O
    // Que" there because Á sorts behind the ASCII letters. Numbers match from their first digit:
    // "100" finds 100 and 1000, while "01" finds nothing although 101 contains it. Category names
    // are compared with case, so "cia" is empty.
    const std::vector<Case> cases = {
        { "blank lists numbered first, then titles", " \t\u00a0", "Todas", 100, 0,
            { castelo, coracao, grandioso, rude_cruz, santo, gloria, caminho, jesus, quem_sou, aguas }, 10 },
        { "listing of one collection", "", "CIA", 100, 0, { castelo, santo }, 2 },
        { "category differing in case", "", "cia", 100, 0, {}, 0 },
        { "listing page", "", "Todas", 3, 2, { grandioso, rude_cruz, santo }, 10 },
        { "listing past the end", "", "Todas", 10, 50, {}, 0 },
        { "listing limit 0", "", "Todas", 0, 0, {}, 0 },
        { "removed characters only", "**(\")", "Todas", 2, 0, { castelo, coracao }, 10 },
        { "one digit", "1", "Todas", 100, 0, { castelo, coracao, grandioso, rude_cruz, santo }, 5 },
        { "exact number first", "10", "Todas", 100, 0, { coracao, grandioso, rude_cruz, santo }, 4 },
        { "three digits", "100", "Todas", 100, 0, { grandioso, santo }, 2 },
        { "number in one collection", "1", "Coletânea", 100, 0, { coracao, grandioso, rude_cruz }, 3 },
        { "padded digits", "  101 ", "Todas", 100, 0, { rude_cruz }, 1 },
        { "leading zero", "01", "Todas", 100, 0, {}, 0 },
        { "twenty digits", "12345678901234567890", "Todas", 100, 0, {}, 0 },
        { "number past the end", "1", "Todas", 10, 5, {}, 0 },
        { "digits and a letter", "10a", "Todas", 100, 0, {}, 0 },
        { "full-width digits", "１０", "Todas", 100, 0, {}, 0 },
        { "title, then lyrics by relevance", "coracao", "Todas", 100, 0, { coracao, aguas, rude_cruz }, 3 },
        { "accents typed", "CORAÇÃO", "Todas", 100, 0, { coracao, aguas, rude_cruz }, 3 },
        { "exact title without accents", "coracao valente", "Todas", 100, 0, { coracao }, 1 },
        { "prefix", "grand", "Todas", 100, 0, { grandioso }, 1 },
        { "accent typed where none is stored", "cástelo", "Todas", 100, 0, { castelo }, 1 },
        { "accent stored where none is typed", "aguas", "Todas", 100, 0, { aguas }, 1 },
        { "full text in one collection", "coracao", "Avulsos", 100, 0, { aguas }, 1 },
        { "full-text page", "coracao", "Todas", 1, 1, { aguas }, 3 },
        { "full text past the end keeps the count", "coracao", "Todas", 10, 10, {}, 3 },
        { "full text limit 0 keeps the count", "coracao", "Todas", 0, 0, {}, 3 },
        { "exact title beats more occurrences", "jesus e o caminho", "Todas", 100, 0, { jesus, caminho }, 2 },
        { "punctuated title typed plainly", "santo santo santo", "Todas", 100, 0, { santo }, 1 },
        { "stop words left out of the match", "o que e que eu sou", "Todas", 100, 0, { quem_sou }, 1 },
        { "no match", "inexistente", "Todas", 100, 0, {}, 0 },
        { "U+0000 inside a word, as a phone's JSON can carry it", std::string("cora\0cao", 8), "Todas", 100, 0,
            { coracao, aguas, rude_cruz }, 3 },
        { "U+0000 alone lists", std::string("\0 \0", 3), "Todas", 2, 0, { castelo, coracao }, 10 },
    };
    // The same table runs under both plans, so the choice of plan may change the speed but not one
    // id or count.
    for (auto plan : { db::songs::SearchPlan::IdsFirst, db::songs::SearchPlan::Direct }) {
        for (const auto& c : cases) {
            auto result = db::songs::search_songs(conn, c.query, c.category, c.limit, c.offset, plan);
            ASSERT_TRUE(result) << c.name << ": " << result.error();
            EXPECT_EQ(ids(*result), c.expected) << c.name;
            EXPECT_EQ(result->total_count, c.total) << c.name;
        }
    }
}

TEST_F(Search, SongsComeWholeInTheirRecord)
{
    auto result = db::songs::search_songs(conn, "castelo", "CIA", 10, 0);
    ASSERT_TRUE(result);
    // Comparing the full text fixes key order and spelling too: camelCase inside a song, but
    // total_count outside. Absent values are written as null instead of being left out.
    EXPECT_EQ(db::songs::to_json(*result).dump(),
        "{\"songs\":[{\"id\":" + std::to_string(castelo)
            + ",\"title\":\"Castelo Forte\",\"content\":\"Castelo forte é nosso Deus\",\"collection\":\"CIA\","
              "\"apiId\":null,\"number\":1,\"themeName\":\"-\",\"isOverride\":false,\"addedAt\":null,"
              "\"audioUrl\":null,\"subtitle\":null}],\"total_count\":1}");
}

TEST_F(Search, BrokenStoredTitleDoesNotBreakTheSearch)
{
    auto stmt = db::sqlite::Statement::prepare(conn, "UPDATE songs SET title = ?1 WHERE id = ?2");
    // The length of 9 is eight characters of "Castelo " plus one byte that is not valid UTF-8.
    stmt->bind(1, std::string_view("Castelo \xff", 9)).bind(2, castelo);
    ASSERT_TRUE(stmt->run());
    auto result = db::songs::search_songs(conn, "castelo", "Todas", 10, 0);
    ASSERT_TRUE(result) << result.error();
    ASSERT_EQ(ids(*result), std::vector<int64_t> { castelo });
    // The stored byte must come out as the replacement character U+FFFD, so the JSON stays valid
    // text.
    EXPECT_NE(db::songs::to_json(*result).dump().find("Castelo \uFFFD"), std::string::npos);
}

TEST_F(Search, PtNormalizeInSql)
{
    ASSERT_TRUE(db::songs::register_pt_normalize(conn));
    // One input covers the folding steps together: outer spaces go, inner runs shrink to one,
    // punctuation is dropped, and letters lose case and accents.
    EXPECT_EQ(query_text("SELECT pt_normalize('  Ação,  JÁ! ')"), "acao ja");
    // NULL, numbers and blobs are refused instead of being converted. Preparing still succeeds,
    // since the function runs only when the row is computed, so the error comes from step.
    for (const char* sql : { "SELECT pt_normalize(NULL)", "SELECT pt_normalize(1)", "SELECT pt_normalize(1.5)",
             "SELECT pt_normalize(x'41')" }) {
        auto stmt = db::sqlite::Statement::prepare(conn, sql);
        ASSERT_TRUE(stmt) << sql;
        auto row = stmt->step();
        ASSERT_FALSE(row) << sql;
        EXPECT_EQ(row.error(), "pt_normalize: o argumento deve ser texto") << sql;
    }
}

TEST(SanitizeFtsQuery, Table)
{
    struct Case {
        const char* query;
        const char* expected;
    };
    // Words are quoted, so FTS5 does not read a hyphen, dot or plus in them as syntax, and the
    // star makes each a prefix. Stop words are dropped beside other words ("A casa" keeps only
    // casa) but kept when nothing else is left, as in "o que". Removing a character joins its
    // neighbours: a:b becomes ab.
    const Case cases[] = {
        { "Deus é fiel", "\"Deus\"* \"fiel\"*" },
        { "de", "\"de\"*" },
        { "o que", "\"o\"* \"que\"*" },
        { "A casa", "\"casa\"*" },
        { "À ÀS É", "\"À\"* \"ÀS\"*" " \"É\"*" },
        { "\"(x)*\"", "\"x\"*" },
        { "*** ( ) {}", "" },
        { "a:b c\\d ^x", "\"ab\"* \"cd\"* \"x\"*" },
        { "guarda-chuva d'água 1.5 +x", "\"guarda-chuva\"* \"d'água\"* \"1.5\"* \"+x\"*" },
        { "Пётр  日本", "\"Пётр\"* \"日本\"*" },
    };
    for (const auto& c : cases)
        EXPECT_EQ(db::songs::sanitize_fts_query(c.query), c.expected) << c.query;
}

// The two search plans give the same pages, counts included, over a library
// with every kind of tie the orderings have: equal numbers, no numbers, titles
// equal but for ASCII case, equal lyrics scores, in several collections; plus a
// song whose collection is gone and an index entry without its song, which
// the search leaves out but the scores still count.
struct SearchPlans : test::DbFixture {
    // Both plans answer alike: the same songs in the same order and the same
    // total, or the same error.
    void expect_same(const std::string& query, const std::string& category, uint32_t limit, uint32_t offset)
    {
        // Direct serves as the reference for IdsFirst; nothing here says what the right answer is,
        // only that the two agree.
        auto direct = db::songs::search_songs(conn, query, category, limit, offset, db::songs::SearchPlan::Direct);
        auto first = db::songs::search_songs(conn, query, category, limit, offset, db::songs::SearchPlan::IdsFirst);
        std::string row = "'" + query + "' in " + category + " limit " + std::to_string(limit) + " offset "
            + std::to_string(offset);
        // One plan failing alone is a mismatch, and the message shows the error of the one that
        // failed. This must come before either result is read.
        ASSERT_EQ(direct.has_value(), first.has_value())
            << row << ": " << (direct ? first.error() : direct.error());
        // Two equal errors count as agreement, which the test with odd stored values depends on.
        if (!direct) {
            EXPECT_EQ(direct.error(), first.error()) << row;
            return;
        }
        EXPECT_EQ(direct->total_count, first->total_count) << row;
        // The sizes must agree before the loop, which uses one index for both lists.
        ASSERT_EQ(direct->songs.size(), first->songs.size()) << row;
        for (size_t i = 0; i < direct->songs.size(); ++i) {
            ASSERT_EQ(db::to_json(direct->songs[i]).dump(), db::to_json(first->songs[i]).dump())
                << row << ", position " << i;
        }
    }

    // Titles of a word or two and a number, lyrics of 1 to 60 words, so
    // scores depend on where the words are, how often and in how long a text.
    void insert_random_library(int songs)
    {
        // A fixed seed and plain remainders build the same library on every run. The standard
        // fixes the output of mt19937 but not that of its distributions, so those would vary
        // between library implementations.
        std::mt19937 random(7);
        const char* collections[] = { "Coletânea", "CIA", "Avulsos", "Vazia" };
        // No song is placed in this collection, so it has to be created here to exist as an empty
        // one.
        collection("Vazia");
        const char* words[] = { "Graça", "graça", "Amor", "AMOR", "Luz", "Cruz", "Águas", "águas", "Paz", "letra",
            "guarda-chuva", "céu", "mar", "vida" };
        constexpr size_t WORDS = std::size(words);
        for (int i = 0; i < songs; ++i) {
            std::string title = words[random() % WORDS];
            if (random() % 3 == 0)
                title += std::string(" ") + words[random() % WORDS];
            title += " " + std::to_string(random() % 40);
            std::optional<int64_t> number;
            // Two songs in three get a number from 0 to 59. With 300 songs that makes equal
            // numbers certain to be common and leaves many songs without one.
            if (random() % 3)
                number = static_cast<int64_t>(random() % 60);
            // The remainder is taken by 3, not 4, which keeps the last collection empty.
            const char* collection_name = collections[random() % 3];
            std::string lyrics = words[random() % WORDS];
            for (size_t n = random() % 60; n > 0; --n)
                lyrics += std::string(" ") + words[random() % WORDS];
            // Random titles can repeat within a collection. IGNORE skips such a row instead of
            // failing, so the library may end up smaller than requested.
            auto stmt = db::sqlite::Statement::prepare(conn,
                "INSERT OR IGNORE INTO songs (title, content, collection_id, number) VALUES (?1, ?2, ?3, ?4)");
            stmt->bind(1, title).bind(2, lyrics).bind(3, collection(collection_name)).bind(4, number);
            ASSERT_TRUE(stmt->run());
        }
    }
};

TEST_F(SearchPlans, GiveIdenticalResults)
{
    insert_random_library(300);
    // The next insert names collection 999, which does not exist, and would be refused with
    // enforcement on. It is switched back on before the searches.
    exec("PRAGMA foreign_keys = OFF");
    exec("INSERT INTO songs (title, content, collection_id, number) VALUES ('Graça sem coleção', 'amor luz', 999, 3)");
    exec("PRAGMA foreign_keys = ON");
    // The row id lies far above those of the songs, so this entry cannot match one by accident.
    exec("INSERT INTO songs_fts (rowid, title, content) VALUES (100000, 'Graça só no índice', 'amor amor luz')");
    struct Page {
        uint32_t limit;
        uint32_t offset;
    };
    // Covers partial and empty pages and the largest 32-bit values. Offset 4294967295 with limit 3
    // would wrap to 2 if the two were added in 32 bits, and return rows where there are none.
    const Page pages[] = { { 100, 0 }, { 500, 0 }, { 10, 95 }, { 7, 0 }, { 50, 250 }, { 100, 1000 }, { 0, 0 },
        { 1, 299 }, { 4294967295u, 0 }, { 3, 4294967295u } };
    const char* queries[] = {
        "", "1", "2", "graça", "a", "l", "amor 1", "águas letra", "nada", // listing, numbers, words
        "amor amor", "luz cruz paz", "graca 12", "GRAÇA 12", "águas 3", // repeated words, several phrases, exact titles
        "- graça", "+", "graça-luz", "guarda-chuva", "de", "o que", "c", // tokenless words, hyphens, stop words only
        "céu mar vida", "luz céu", "mar", // words rarer or commoner than half the songs
    };
    // 24 queries, 5 categories and 10 pages make 1200 comparisons. "Vazia" exists without songs,
    // while "nenhuma" does not exist at all.
    for (const char* query : queries) {
        for (const char* category : { "Todas", "Coletânea", "CIA", "Vazia", "nenhuma" }) {
            for (const auto& page : pages)
                expect_same(query, category, page.limit, page.offset);
        }
    }
}

// Stored values the fast ordering does not handle (a number held as text or as
// a real, a title held as a blob) reach the same page, or the same error, as
// the statements as written.
TEST_F(SearchPlans, OddStoredValuesGiveIdenticalResults)
{
    insert_random_library(60);
    struct Case {
        const char* name;
        const char* update;
    };
    // The updates add up: nothing is reset between cases, so the last one runs with all three odd
    // values in place.
    const Case cases[] = {
        { "number held as text", "UPDATE songs SET number = 'doze' WHERE id = 5" },
        { "number held as a real", "UPDATE songs SET number = 1.5 WHERE id = 9" },
        { "title held as a blob", "UPDATE songs SET title = CAST(title AS BLOB) WHERE id = 12" },
    };
    const char* queries[] = { "", "1", "graça", "a", "luz 1" };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        exec(c.update);
        for (const char* query : queries) {
            // With at most 60 songs, offset 55 reaches the end of the listing, so short last pages
            // are compared as well as full ones.
            for (uint32_t offset : { 0u, 30u, 55u }) {
                expect_same(query, "Todas", 10, offset);
                expect_same(query, "Todas", 100, offset);
            }
        }
    }
}

}
