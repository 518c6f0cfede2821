/*
 * The tests run net::HttpClient against a local fake service and check what it returns and what
 * the service recorded. Most build a request with get(), send it through fetch(), which collects
 * the body, or fetch_to(), which hands head and body to callbacks, and then look at the result.
 * Errors are sorted by stage: Send when no usable answer arrived, Status when the final answer had
 * an unwanted code, and Body when the transfer failed or was stopped after the head. Time limits,
 * size limits, redirects and callback errors are each provoked on purpose to pin down their stage.
 */
#include "net/http_client.hpp"
#include "support/fake_songs_service.hpp"

#include <gtest/gtest.h>

#include <chrono>

namespace {

using namespace std::chrono_literals;
using test::FakeResponse;
using test::FakeSongsService;
using test::Misbehaviour;

// Gives a test its own client instead of the shared net::client(). EXPECT is used because gtest's
// ASSERT macros need a function returning void.
net::HttpClient make_client()
{
    auto client = net::HttpClient::build(std::chrono::seconds(10));
    EXPECT_TRUE(client) << client.error();
    return std::move(*client);
}

// Leaves the method at its default, which the service records as GET. The time limit covers the
// whole request, so the stall tests pass 1s to end quickly.
net::Request get(const std::string& url, std::chrono::milliseconds timeout = 10s)
{
    net::Request request;
    request.url = url;
    request.timeout = timeout;
    return request;
}

TEST(StatusText, GivesCodeAndStandardPhrase)
{
    struct Row {
        long code;
        const char* text;
    };
    // An unknown code such as 599 still gives a printable text, with a note in place of the
    // phrase, whereas reason_phrase() returns nothing for it.
    const Row rows[] = {
        { 200, "200 OK" },
        { 401, "401 Unauthorized" },
        { 404, "404 Not Found" },
        { 410, "410 Gone" },
        { 503, "503 Service Unavailable" },
        { 599, "599 (código sem descrição)" },
    };
    for (const auto& row : rows)
        EXPECT_EQ(net::status_text(row.code), row.text) << "row " << row.code;
    EXPECT_EQ(net::reason_phrase(413), "Payload Too Large");
    EXPECT_FALSE(net::reason_phrase(599));
}

TEST(HttpClient, TheSharedClientIsBuiltOnceWithTheTenSecondConnectTimeout)
{
    auto& first = net::client();
    auto& second = net::client();
    // Comparing addresses proves that both calls return the same object, not two clients with
    // equal settings.
    EXPECT_EQ(&first, &second);
    ASSERT_TRUE(first.connect_timeout());
    EXPECT_EQ(*first.connect_timeout(), 10s);
}

TEST(HttpClient, SendsHeadersAndReadsTheBody)
{
    FakeSongsService fake;
    fake.set("/a", FakeResponse { 200, "corpo", "text/plain" });
    auto client = make_client();
    auto request = get(fake.base_url() + "/a");
    request.headers.push_back({ "x-api-key", "CHAVE123" });
    auto response = client.fetch(request);
    ASSERT_TRUE(response) << response.error().message;
    EXPECT_EQ(response->status, 200);
    EXPECT_EQ(response->body, "corpo");
    auto requests = fake.requests();
    // Guards the index below and also shows that one fetch sends one request.
    ASSERT_EQ(requests.size(), 1u);
    EXPECT_EQ(requests[0].method, "GET");
    EXPECT_EQ(requests[0].header("x-api-key"), "CHAVE123");
    // No User-Agent was set, and the client must not add one of its own.
    EXPECT_EQ(requests[0].header("User-Agent"), "");
}

TEST(HttpClient, HeadRequestsReadNoBody)
{
    FakeSongsService fake;
    // The resource has a body, so the empty one seen below is due to the HEAD method.
    fake.set("/h", FakeResponse { 200, "ignored", "text/plain" });
    auto client = make_client();
    auto request = get(fake.base_url() + "/h");
    request.method = net::Method::Head;
    auto response = client.fetch(request);
    ASSERT_TRUE(response) << response.error().message;
    EXPECT_EQ(response->body, "");
    EXPECT_EQ(fake.requests().at(0).method, "HEAD");
}

TEST(HttpClient, FailuresAreToldApartByStage)
{
    FakeSongsService fake;
    fake.set("/missing", FakeResponse { 404, "nada", "text/plain" });
    fake.set("/down", FakeResponse { 503, "fora", "text/plain" });
    // 4000 bytes is far below the 1 MiB limit of its row, so that row can fail only through the
    // cut.
    fake.set("/cut", FakeResponse { 200, std::string(4000, 'x'), "application/octet-stream", {}, Misbehaviour::CutMidBody });
    fake.set("/to-file", FakeResponse { 302, "", "text/plain", { { "Location", "file:///etc/hostname" } } });
    fake.set("/to-ftp", FakeResponse { 302, "", "text/plain", { { "Location", "ftp://127.0.0.1/x" } } });
    fake.set("/no-location", FakeResponse { 302, "", "text/plain" });
    fake.set("/big", FakeResponse { 200, std::string(2048, 'b'), "text/plain" });

    // `status` is compared only in rows with the Status stage. An empty `message_part` is found in
    // any string, so it switches the text check off.
    struct Row {
        const char* name;
        std::string url;
        net::FailureStage stage;
        long status;
        const char* message_part;
        uint64_t limit;
    };
    // The address with U+0000 needs the explicit length 3, as a plain literal would end at the
    // first zero byte. It starts with /missing on purpose: if the client cut the address there,
    // the result would be a 404 at the Status stage instead of a Send failure. In the last row
    // 2048 bytes exceed the limit of 1000, which counts as a Body failure although the status was
    // 200.
    const Row rows[] = {
        { "404", fake.base_url() + "/missing", net::FailureStage::Status, 404, "", net::MIB },
        { "503", fake.base_url() + "/down", net::FailureStage::Status, 503, "", net::MIB },
        { "cut", fake.base_url() + "/cut", net::FailureStage::Body, 0, "", net::MIB },
        { "redirect to file", fake.base_url() + "/to-file", net::FailureStage::Send, 0, "file", net::MIB },
        { "redirect to ftp", fake.base_url() + "/to-ftp", net::FailureStage::Send, 0, "ftp", net::MIB },
        { "redirect without location", fake.base_url() + "/no-location", net::FailureStage::Status, 302, "", net::MIB },
        { "file address", "file:///etc/hostname", net::FailureStage::Send, 0, "file", net::MIB },
        { "empty address", "", net::FailureStage::Send, 0, "", net::MIB },
        { "address holding U+0000", fake.base_url() + "/missing" + std::string("\0/x", 3), net::FailureStage::Send, 0,
            "caractere nulo", net::MIB },
        { "over the limit", fake.base_url() + "/big", net::FailureStage::Body, 0, "limite de 1000 bytes", 1000 },
    };
    auto client = make_client();
    for (const auto& row : rows) {
        auto request = get(row.url);
        request.max_body_bytes = row.limit;
        auto response = client.fetch(request);
        ASSERT_FALSE(response) << row.name;
        EXPECT_EQ(response.error().stage, row.stage) << row.name << ": " << response.error().message;
        // A Status failure is described by its code, so its message may be empty; the other stages
        // have nothing but the message to explain them.
        if (row.stage == net::FailureStage::Status)
            EXPECT_EQ(response.error().status, row.status) << row.name;
        else
            EXPECT_FALSE(response.error().message.empty()) << row.name;
        EXPECT_NE(response.error().message.find(row.message_part), std::string::npos) << row.name << ": " << response.error().message;
    }
}

TEST(HttpClient, RedirectsBetweenHttpAddressesAreFollowed)
{
    FakeSongsService fake;
    // The Location is relative, so following it also means resolving it against the address of the
    // first request.
    fake.set("/old", FakeResponse { 301, "", "text/plain", { { "Location", "/new" } } });
    fake.set("/new", FakeResponse { 200, "novo", "text/plain" });
    auto client = make_client();
    auto response = client.fetch(get(fake.base_url() + "/old"));
    ASSERT_TRUE(response) << response.error().message;
    EXPECT_EQ(response->body, "novo");
}

TEST(HttpClient, NoAnswerIsASendFailure)
{
    int closed_port = 0;
    {
        // The service is started just to learn a port number. Leaving the block destroys it, so
        // nothing of this test listens there when the client connects.
        FakeSongsService gone;
        closed_port = gone.port();
    }
    auto client = make_client();
    auto response = client.fetch(get("http://127.0.0.1:" + std::to_string(closed_port) + "/x"));
    ASSERT_FALSE(response);
    EXPECT_EQ(response.error().stage, net::FailureStage::Send);
}

// The overall time-out covers the wait for the head and the body alike.
TEST(HttpClient, StallsEndAtTheRequestTimeout)
{
    FakeSongsService fake;
    fake.set("/head", FakeResponse { 200, "x", "text/plain", {}, Misbehaviour::StallBeforeHead });
    // Here the head arrives and only the body hangs, so the same time limit ends in the Body stage
    // instead of Send.
    fake.set("/body", FakeResponse { 200, std::string(1000, 'y'), "text/plain", {}, Misbehaviour::StallMidBody });
    auto client = make_client();

    auto before_head = client.fetch(get(fake.base_url() + "/head", 1s));
    ASSERT_FALSE(before_head);
    EXPECT_EQ(before_head.error().stage, net::FailureStage::Send);
    EXPECT_NE(before_head.error().message.find("timed out"), std::string::npos) << before_head.error().message;

    auto during_body = client.fetch(get(fake.base_url() + "/body", 1s));
    ASSERT_FALSE(during_body);
    EXPECT_EQ(during_body.error().stage, net::FailureStage::Body);
    EXPECT_NE(during_body.error().message.find("timed out"), std::string::npos) << during_body.error().message;
}

TEST(HttpClient, ASinkErrorStopsTheTransferWithItsText)
{
    FakeSongsService fake;
    fake.set("/a", FakeResponse { 200, "abc", "text/plain" });
    auto client = make_client();
    // The sink's own text must come back unchanged, not a general write error from the transfer
    // library.
    net::BodySink sink = [](std::string_view) -> VoidResult { return make_error("disco cheio"); };
    auto head = client.fetch_to(get(fake.base_url() + "/a"), sink);
    ASSERT_FALSE(head);
    EXPECT_EQ(head.error().stage, net::FailureStage::Body);
    EXPECT_EQ(head.error().message, "disco cheio");
}

TEST(HttpClient, PostsABodyAndReadsTheAnswersHeaders)
{
    FakeSongsService fake;
    fake.set("/hook", FakeResponse { 201, "ok", "text/plain", { { "Date", "Tue, 15 Nov 1994 08:12:31 GMT" } } });
    auto client = make_client();
    net::Request request = get(fake.base_url() + "/hook");
    request.method = net::Method::Post;
    request.headers.push_back({ "Content-Type", "application/json" });
    request.body = std::string(3000, 'j'); // large enough for libcurl to think of "100 Continue"
    // Stays empty until the head callback has run, which lets the body callback check the order.
    std::optional<net::ResponseHead> seen_head;
    std::string body;
    auto head = client.fetch_to(
        request,
        [&](std::string_view piece) -> VoidResult {
            EXPECT_TRUE(seen_head) << "the head comes before the body";
            // The body may arrive in several pieces, so they are joined and not assigned.
            body.append(piece);
            return {};
        },
        [&](const net::ResponseHead& h) -> VoidResult {
            seen_head = h;
            return {};
        });
    ASSERT_TRUE(head) << head.error().message;
    EXPECT_EQ(head->status, 201);
    EXPECT_EQ(head->header("date"), "Tue, 15 Nov 1994 08:12:31 GMT");
    ASSERT_TRUE(seen_head);
    // Taken from the length of "ok", and known before any of the body is read.
    EXPECT_EQ(seen_head->content_length, 2u);
    // Header names are matched without regard to case: the service sent "Date", and both "date"
    // and "DATE" find it.
    EXPECT_EQ(seen_head->header("DATE"), "Tue, 15 Nov 1994 08:12:31 GMT");
    EXPECT_EQ(body, "ok");
    auto recorded = fake.requests().at(0);
    EXPECT_EQ(recorded.method, "POST");
    EXPECT_EQ(recorded.body, std::string(3000, 'j'));
    EXPECT_EQ(recorded.header("Content-Type"), "application/json");
    // libcurl can add "Expect: 100-continue" to larger posts and then hold the body back for an
    // interim answer. The header must be absent, so that the body goes out at once.
    EXPECT_EQ(recorded.header("Expect"), "");
}

TEST(HttpClient, AHeadSinkErrorStopsBeforeTheBody)
{
    FakeSongsService fake;
    fake.set("/a", FakeResponse { 200, "abc", "text/plain" });
    auto client = make_client();
    bool body_seen = false;
    auto head = client.fetch_to(
        get(fake.base_url() + "/a"),
        [&](std::string_view) -> VoidResult {
            body_seen = true;
            return {};
        },
        [](const net::ResponseHead&) -> VoidResult { return make_error("sem lugar"); });
    ASSERT_FALSE(head);
    // An error from the head callback also counts as Body, since an answer had already arrived,
    // even though the body callback was never called.
    EXPECT_EQ(head.error().stage, net::FailureStage::Body);
    EXPECT_EQ(head.error().message, "sem lugar");
    EXPECT_FALSE(body_seen);
}

// Without an overall time-out a transfer that stops moving still ends.
TEST(HttpClient, ALowSpeedLimitEndsAStalledTransfer)
{
    FakeSongsService fake;
    fake.set("/body", FakeResponse { 200, std::string(1000, 'y'), "text/plain", {}, Misbehaviour::StallMidBody });
    auto client = make_client();
    auto request = get(fake.base_url() + "/body");
    // With the overall limit removed, only the low-speed rule can end the request; otherwise the
    // 10s default from get() would do so as well.
    request.timeout = std::nullopt;
    request.low_speed = net::LowSpeedLimit { 1, 1s };
    auto response = client.fetch(request);
    ASSERT_FALSE(response);
    EXPECT_EQ(response.error().stage, net::FailureStage::Body);
}

}
