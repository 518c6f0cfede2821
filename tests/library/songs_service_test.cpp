/*
 * Checks the client of the songs service in two layers. The parsers and the path encoder are first
 * run on literal strings; the fetch functions then make real HTTP requests to a fake server, which
 * supplies prepared answers and records what it received. The error text tells how far a request
 * got: no response head is a connection failure, a bad status is reported with its code, and a
 * body that is cut, stalled, too large or malformed is a deserialisation failure. A missing
 * setlist has a text of its own.
 */
#include "library/songs_service.hpp"
#include "support/fake_songs_service.hpp"

#include <gtest/gtest.h>

namespace {

using namespace std::chrono_literals;
using test::FakeResponse;
using test::FakeSongsService;
using test::Misbehaviour;

// The spaces around the title are deliberate input: the parser has to hand them on unchanged.
const char* FULL_SONG = R"({"id":"a1","number":12,"title":" Santo ","lyrics":"Santo, santo","collection_name":"Coletânea JUX",
    "theme_name":"Louvor","audio_url":"http://x/a.mp3","subtitle":["linha 1","linha 2"]})";

// The positional form takes eight values in the order id, number, title, lyrics, collection,
// theme, audio address, subtitle. The third song shuffles its keys and adds an unknown nested
// member, which must be skipped without disturbing the known ones.
TEST(ParseRuzezes, ReadsEveryFieldInObjectAndPositionalForm)
{
    std::string body = std::string("[") + FULL_SONG
        + R"(, ["b2", null, "Outro", "letra", "CIA", "-", null, null], {"theme_name":"-","collection_name":"X","lyrics":"","title":"T","id":"c3","criado_em":{"a":[1,2,{"b":null}]}}])";
    auto songs = library::api::parse_ruzezes(body);
    ASSERT_TRUE(songs) << songs.error();
    ASSERT_EQ(songs->size(), 3u);
    const auto& a = (*songs)[0];
    EXPECT_EQ(a.id, "a1");
    EXPECT_EQ(a.number, 12);
    EXPECT_EQ(a.title, " Santo ");
    EXPECT_EQ(a.lyrics, "Santo, santo");
    EXPECT_EQ(a.collection_name, "Coletânea JUX");
    EXPECT_EQ(a.theme_name, "Louvor");
    EXPECT_EQ(a.audio_url, "http://x/a.mp3");
    EXPECT_EQ(a.subtitle, (std::vector<std::string> { "linha 1", "linha 2" }));
    const auto& b = (*songs)[1];
    EXPECT_EQ(b.id, "b2");
    EXPECT_FALSE(b.number);
    EXPECT_EQ(b.collection_name, "CIA");
    EXPECT_FALSE(b.audio_url);
    EXPECT_FALSE(b.subtitle);
    const auto& c = (*songs)[2];
    EXPECT_EQ(c.id, "c3");
    // The key is absent here, while the second song has an explicit null; both give an empty
    // optional.
    EXPECT_FALSE(c.number);
    EXPECT_FALSE(c.subtitle);
}

TEST(ParseRuzezes, AcceptsAnEmptyCatalogue)
{
    auto songs = library::api::parse_ruzezes(" [ ] \n");
    ASSERT_TRUE(songs) << songs.error();
    EXPECT_TRUE(songs->empty());
}

TEST(ParseRuzezes, RejectsTheWholeListOnAnyFault)
{
    // Holds just the five required fields and is valid, so the rows that embed it fail through
    // what surrounds it.
    const std::string ok = R"({"id":"a","title":"t","lyrics":"l","collection_name":"c","theme_name":"-"})";
    struct Row {
        const char* name;
        std::string body;
    };
    // The large number is 2^64 - 1, which fits an unsigned 64-bit integer but not a signed one, so
    // it must be refused and not wrap to -1. The repeated id needs a check of its own, because a
    // plain nlohmann parse accepts duplicate keys. The NUL is added as a std::string of length
    // one, since a literal would end there; the parser must read by length to notice the text
    // behind it.
    const Row rows[] = {
        { "object at top level", R"({"songs":[]})" },
        { "null at top level", "null" },
        { "text after the array", "[" + ok + "] x" },
        { "second array after the first", "[" + ok + "][]" },
        { "missing theme_name", R"([{"id":"a","title":"t","lyrics":"l","collection_name":"c"}])" },
        { "numeric id", R"([{"id":1,"title":"t","lyrics":"l","collection_name":"c","theme_name":"-"}])" },
        { "number as text", R"([{"id":"a","number":"3","title":"t","lyrics":"l","collection_name":"c","theme_name":"-"}])" },
        { "number with fraction", R"([{"id":"a","number":3.5,"title":"t","lyrics":"l","collection_name":"c","theme_name":"-"}])" },
        { "number beyond 64 bits", R"([{"id":"a","number":18446744073709551615,"title":"t","lyrics":"l","collection_name":"c","theme_name":"-"}])" },
        { "null title", R"([{"id":"a","title":null,"lyrics":"l","collection_name":"c","theme_name":"-"}])" },
        { "number inside subtitle", R"([{"id":"a","title":"t","lyrics":"l","collection_name":"c","theme_name":"-","subtitle":["x",2]}])" },
        { "subtitle as text", R"([{"id":"a","title":"t","lyrics":"l","collection_name":"c","theme_name":"-","subtitle":"x"}])" },
        { "duplicate id", R"([{"id":"a","id":"b","title":"t","lyrics":"l","collection_name":"c","theme_name":"-"}])" },
        { "positional with seven values", R"([["a",null,"t","l","c","-",null]])" },
        { "positional with nine values", R"([["a",null,"t","l","c","-",null,null,1]])" },
        { "element that is a string", R"(["a"])" },
        { "broken JSON", "[" + ok },
        { "one good, one bad", "[" + ok + R"(,{"id":"b"}])" },
        { "text after a NUL byte", "[" + ok + "]" + std::string(1, '\0') + "x" },
    };
    // One bad element discards the good ones too: the caller gets an error and no partial list.
    for (const auto& row : rows) {
        auto songs = library::api::parse_ruzezes(row.body);
        ASSERT_FALSE(songs) << row.name;
        EXPECT_FALSE(songs.error().empty()) << row.name;
    }
}

TEST(ParseSetlist, ReadsObjectsAndPairsAndRejectsOtherShapes)
{
    // Extra members are ignored in the object form, and the spaces of " Glória " survive, so
    // trimming is left to the title matching.
    auto items = library::api::parse_setlist(R"([{"id":"x","title":"Santo","position":3,"artist":"A"},["y"," Glória "]])");
    ASSERT_TRUE(items) << items.error();
    ASSERT_EQ(items->size(), 2u);
    EXPECT_EQ((*items)[0].id, "x");
    EXPECT_EQ((*items)[0].title, "Santo");
    EXPECT_EQ((*items)[1].id, "y");
    EXPECT_EQ((*items)[1].title, " Glória ");

    // The pair form needs exactly two values: one is too few and three are too many. Unknown
    // members are tolerated in an object, but a repeated title is not.
    const char* bad[] = {
        R"({"id":"x","title":"t"})",
        R"([{"id":1,"title":"t"}])",
        R"([{"id":"x"}])",
        R"([{"id":"x","title":null}])",
        R"([["x"]])",
        R"([["x","t","z"]])",
        R"([{"id":"x","title":"t","title":"u"}])",
        R"("texto")",
    };
    for (const char* body : bad)
        EXPECT_FALSE(library::api::parse_setlist(body)) << body;
}

TEST(EncodePathSegment, KeepsUnreservedBytesOnly)
{
    struct Row {
        std::string in;
        const char* out;
    };
    // Encoding works on UTF-8 bytes: ç is C3 A7 and ã is C3 A3, so "ção" becomes %C3%A7%C3%A3o. A
    // percent sign is encoded as well, so text that is already encoded gets encoded again. Dots
    // are unreserved, yet "." and ".." are escaped because URL handling resolves them as path
    // steps; "..." has no such meaning and stays.
    const Row rows[] = {
        { "abc-XYZ_0.9~", "abc-XYZ_0.9~" },
        { "a/b", "a%2Fb" },
        { "a?b#c", "a%3Fb%23c" },
        { "culto de domingo", "culto%20de%20domingo" },
        { "ção", "%C3%A7%C3%A3o" },
        { "%", "%25" },
        { ".", "%2E" },
        { "..", "%2E%2E" },
        { "...", "..." },
        { "", "" },
    };
    for (const auto& row : rows)
        EXPECT_EQ(library::api::encode_path_segment(row.in), row.out) << "row '" << row.in << "'";
}

// The fake is declared before the service configuration, whose initialiser asks it for its
// address. The client's ten seconds apply unless a test passes a shorter timeout.
struct ServiceFixture : ::testing::Test {
    FakeSongsService fake;
    net::HttpClient client = std::move(*net::HttpClient::build(std::chrono::seconds(10)));
    library::ServiceConfig service { fake.base_url(), "0123456789abcdefABCDEF0123456789" };
};

TEST_F(ServiceFixture, CatalogueRequestCarriesTheKeyAndReadsTheList)
{
    fake.set_catalogue(nlohmann::json::array({ test::catalogue_song("a1", "Santo", "letra") }));
    auto songs = library::api::fetch_ruzezes(client, service);
    ASSERT_TRUE(songs) << songs.error();
    ASSERT_EQ(songs->size(), 1u);
    EXPECT_EQ((*songs)[0].id, "a1");
    auto requests = fake.requests();
    // Exactly one request also rules out a silent retry or a preliminary call.
    ASSERT_EQ(requests.size(), 1u);
    EXPECT_EQ(requests[0].method, "GET");
    EXPECT_EQ(requests[0].target, "/public/ruzezes");
    EXPECT_EQ(requests[0].header("x-api-key"), service.api_key);
}

TEST_F(ServiceFixture, EachFailureKindHasItsTextAndTheConsoleWord)
{
    struct Row {
        const char* name;
        FakeResponse response;
        const char* prefix;    // the error starts with it
        const char* word;      // what the console looks for, lower-cased
    };
    // The status is judged before the body: "{}" is no valid catalogue either, yet the first three
    // rows report the status. In the cut row the full body would be a valid empty array, so the
    // error comes from the missing bytes and not from the content.
    const Row rows[] = {
        { "401", FakeResponse { 401, "{}" }, "API retornou status 401 Unauthorized", "api retornou status 4" },
        { "403", FakeResponse { 403, "{}" }, "API retornou status 403 Forbidden", "api retornou status 4" },
        { "503", FakeResponse { 503, "{}" }, "API retornou status 503 Service Unavailable", "api retornou status 5" },
        { "object body", FakeResponse { 200, R"({"a":1})" }, "Erro ao deserializar resposta: ", "deserializar" },
        { "missing theme", FakeResponse { 200, R"([{"id":"a","title":"t","lyrics":"l","collection_name":"c"}])" },
            "Erro ao deserializar resposta: ", "deserializar" },
        { "cut body", FakeResponse { 200, "[" + std::string(5000, ' ') + "]", "application/json", {}, Misbehaviour::CutMidBody },
            "Erro ao deserializar resposta: ", "deserializar" },
    };
    for (const auto& row : rows) {
        fake.set("/public/ruzezes", row.response);
        auto songs = library::api::fetch_ruzezes(client, service);
        ASSERT_FALSE(songs) << row.name;
        EXPECT_TRUE(songs.error().starts_with(row.prefix)) << row.name << ": " << songs.error();
        std::string lower = songs.error();
        // tolower is undefined for negative values other than EOF, and the bytes of accented
        // letters are negative where char is signed, hence the cast to unsigned char.
        for (auto& c : lower)
            c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
        EXPECT_NE(lower.find(row.word), std::string::npos) << row.name;
    }
}

TEST_F(ServiceFixture, ABodyAnnouncedLargerThanTheLimitIsRefusedUnread)
{
    FakeResponse huge { 200, "[" };
    // The limit is 128 * 1024 * 1024 = 134217728 bytes, and this announces one more while the body
    // is a single byte. That byte is also broken JSON, so the exact text below shows that the
    // announced length decided and the parser did not.
    huge.announced_length = library::MAX_SERVICE_BODY + 1;
    fake.set("/public/ruzezes", huge);
    auto songs = library::api::fetch_ruzezes(client, service);
    ASSERT_FALSE(songs);
    EXPECT_EQ(songs.error(), "Erro ao deserializar resposta: a resposta passa do limite de 134217728 bytes");
}

TEST_F(ServiceFixture, NoAnswerBeforeTheTimeoutIsAConnectionFailure)
{
    // The withheld body would be a valid catalogue, so the timeout is the one thing that can fail.
    // The one second passed to the fetch replaces the client's longer limit.
    fake.set("/public/ruzezes", FakeResponse { 200, "[]", "application/json", {}, Misbehaviour::StallBeforeHead });
    auto songs = library::api::fetch_ruzezes(client, service, 1s);
    ASSERT_FALSE(songs);
    EXPECT_TRUE(songs.error().starts_with("Erro ao conectar com API: ")) << songs.error();
    EXPECT_NE(songs.error().find("timed out"), std::string::npos) << songs.error();
}

TEST_F(ServiceFixture, AStallDuringTheBodyIsAReadingFailure)
{
    // The head with status 200 has arrived by the time of the stall, so the same timeout is now
    // reported as a failure to read the answer, not to connect.
    fake.set("/public/ruzezes", FakeResponse { 200, "[" + std::string(4000, ' ') + "]", "application/json", {}, Misbehaviour::StallMidBody });
    auto songs = library::api::fetch_ruzezes(client, service, 1s);
    ASSERT_FALSE(songs);
    EXPECT_TRUE(songs.error().starts_with("Erro ao deserializar resposta: ")) << songs.error();
}

TEST_F(ServiceFixture, AnUnreachableServiceIsAConnectionFailure)
{
    int port = 0;
    {
        // The inner block destroys this server before the request is made. Its port was free to
        // bind a moment ago and now has no listener, while the fixture's own fake keeps running on
        // another.
        FakeSongsService gone;
        port = gone.port();
    }
    library::ServiceConfig nowhere { "http://127.0.0.1:" + std::to_string(port), "k" };
    auto songs = library::api::fetch_ruzezes(client, nowhere);
    ASSERT_FALSE(songs);
    EXPECT_TRUE(songs.error().starts_with("Erro ao conectar com API: ")) << songs.error();
}

TEST_F(ServiceFixture, SetlistIdentifiersAreOnePercentEncodedSegment)
{
    struct Row {
        std::string id;
        const char* target;
    };
    // A slash inside the identifier must not start a new path segment, and a question mark or hash
    // must not cut the path short. An empty identifier is still sent and leaves the trailing
    // slash.
    const Row rows[] = {
        { "culto/manhã", "/public/setlists/culto%2Fmanh%C3%A3" },
        { "a?b#c", "/public/setlists/a%3Fb%23c" },
        { "..", "/public/setlists/%2E%2E" },
        { "", "/public/setlists/" },
    };
    for (const auto& row : rows) {
        // Forgets the previous row's request, so that the count of one and the index zero below
        // refer to this row.
        fake.clear_requests();
        // The answer is registered under the encoded path and the recorded target is compared with
        // the same text, so a client that decoded or normalised the path would fail here.
        fake.set_json(row.target, nlohmann::json::array({ { { "id", "x" }, { "title", "T" } } }));
        auto items = library::api::fetch_setlist(client, service, row.id);
        ASSERT_TRUE(items) << row.target << ": " << items.error();
        EXPECT_EQ(items->size(), 1u);
        auto requests = fake.requests();
        ASSERT_EQ(requests.size(), 1u);
        EXPECT_EQ(requests[0].target, row.target);
        EXPECT_EQ(requests[0].header("x-api-key"), service.api_key);
    }
}

TEST_F(ServiceFixture, SetlistFailuresHaveTheirTexts)
{
    struct Row {
        const char* name;
        FakeResponse response;
        const char* expected_prefix;
        bool exact;
    };
    // Only 404 gets a text about the setlist; other failing statuses share the wording used for
    // the catalogue. The last two rows compare a prefix because the parser's own detail follows
    // it.
    const Row rows[] = {
        { "404", FakeResponse { 404, "{}" }, "Setlist não encontrado", true },
        { "500", FakeResponse { 500, "{}" }, "API retornou status 500 Internal Server Error", true },
        { "401", FakeResponse { 401, "{}" }, "API retornou status 401 Unauthorized", true },
        { "object", FakeResponse { 200, R"({"id":"x","title":"t"})" }, "Erro ao deserializar resposta: ", false },
        { "numeric id", FakeResponse { 200, R"([{"id":3,"title":"t"}])" }, "Erro ao deserializar resposta: ", false },
    };
    for (const auto& row : rows) {
        fake.set("/public/setlists/s1", row.response);
        auto items = library::api::fetch_setlist(client, service, "s1");
        ASSERT_FALSE(items) << row.name;
        if (row.exact)
            EXPECT_EQ(items.error(), row.expected_prefix) << row.name;
        else
            EXPECT_TRUE(items.error().starts_with(row.expected_prefix)) << row.name << ": " << items.error();
    }
}

}
