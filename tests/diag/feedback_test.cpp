/*
 * Checks the feedback sender in three steps: the clean-up of the optional contact address, the
 * JSON body that reaches the webhook, and the error text for each way of failing. The fixture
 * tests queue an answer on the fake server, send through the real client, then read back the
 * recorded request. The installation identifier lives in the database, so repeated sends within
 * one test share it. A connectivity probe is covered at the end.
 */
#include "diag/feedback.hpp"
#include "diag_fixture.hpp"

#include <gtest/gtest.h>

namespace {

using json = nlohmann::ordered_json;
using test::FakeResponse;

constexpr const char* HOOK = "/webhook/feedback";

TEST(ContactEmail, IsTrimmedAndKeptOnlyWhenPlausible)
{
    // 250 letters plus the four characters of "@b.c" make exactly 254, the longest address kept;
    // the row that appends "x" reaches 255 and is dropped.
    const std::string at_254 = std::string(250, 'a') + "@b.c";
    // 253 accented letters and "@" are 254 characters but 507 bytes, so this row passes only if
    // the limit counts characters rather than bytes.
    std::string accented_254;
    for (int i = 0; i < 253; ++i)
        accented_254 += "é";
    accented_254 += "@";
    struct Case {
        const char* name;
        std::optional<std::string> input;
        std::optional<std::string> expected;
    };
    const Case cases[] = {
        { "null", std::nullopt, std::nullopt },
        { "empty", "", std::nullopt },
        { "white space only", " \t\n\u00a0", std::nullopt },
        { "no at sign", "maria.exemplo.com", std::nullopt },
        { "trimmed", "  maria@exemplo.com\n", "maria@exemplo.com" },
        { "unicode spaces trimmed", "\u2003maria@exemplo.com\u00a0", "maria@exemplo.com" },
        { "a lone at sign passes", "@", "@" },
        { "254 characters", at_254, at_254 },
        { "255 characters", at_254 + "x", std::nullopt },
        { "254 two-byte characters", accented_254, accented_254 },
        { "255 two-byte characters", "é" + accented_254, std::nullopt },
    };
    for (const auto& c : cases)
        EXPECT_EQ(diag::feedback::normalize_contact_email(c.input), c.expected) << c.name;
}

struct FeedbackTest : test::DiagFixture {
    // Fills in only the webhook address; a test that needs a different address calls send_feedback
    // itself.
    VoidResult send(diag::feedback::FeedbackArgs args) { return diag::feedback::send_feedback(*db, { hooks.base_url() }, args); }
};

TEST_F(FeedbackTest, SendsTheMessageWithTheInstallation)
{
    hooks.set(HOOK, FakeResponse { 201, "", "text/plain" });
    ASSERT_TRUE(send({ "", "Oi", std::string("  maria@exemplo.com ") }));
    ASSERT_TRUE(send({ "Ana", "", std::string("sem arroba") }));
    auto sent = bodies(HOOK);
    ASSERT_EQ(sent.size(), 2u);

    std::vector<std::string> keys;
    for (auto it = sent[0].begin(); it != sent[0].end(); ++it)
        keys.push_back(it.key());
    // ordered_json keeps keys in the order they were parsed, so this pins the order on the wire as
    // well as the set of keys.
    EXPECT_EQ(keys, (std::vector<std::string> { "installation_id", "app_version", "build_timestamp", "name", "message", "contact_email", "created_at" }));
    EXPECT_EQ(sent[0]["installation_id"], setting("installation_id").value_or("?")) << "created on first need";
    EXPECT_EQ(sent[0]["app_version"], "0.6.0");
    EXPECT_EQ(sent[0]["name"], "");
    EXPECT_EQ(sent[0]["contact_email"], "maria@exemplo.com");
    std::string created_at = sent[0]["created_at"];
    EXPECT_TRUE(created_at.ends_with("+00:00")) << created_at;
    // The date, as in 2024-01-01, takes indexes 0 to 9, which puts the separator at index 10.
    EXPECT_EQ(created_at[10], 'T') << created_at;

    EXPECT_EQ(sent[1].size(), 6u) << "no contact_email key at all";
    EXPECT_FALSE(sent[1].contains("contact_email"));
    EXPECT_EQ(sent[1]["message"], "");
    EXPECT_EQ(sent[1]["installation_id"], sent[0]["installation_id"]);
}

TEST_F(FeedbackTest, FailuresAreTheWebhooksOrTheClients)
{
    hooks.set(HOOK, FakeResponse { 404, "", "text/plain" });
    auto refused = send({ "Ana", "Oi", std::nullopt });
    ASSERT_FALSE(refused);
    EXPECT_EQ(refused.error(), "Webhook retornou status 404 Not Found");

    auto unreachable = diag::feedback::send_feedback(*db, { closed_address() }, { "Ana", "Oi", std::nullopt });
    ASSERT_FALSE(unreachable);
    EXPECT_TRUE(unreachable.error().starts_with("Falha ao enviar feedback: ")) << unreachable.error();
    EXPECT_TRUE(setting("installation_id")) << "created even when the request then fails";

    // The webhook still answers 404 here, yet the lock error is what comes back: the database is
    // needed before the HTTP answer can matter.
    db->poison_for_tests();
    auto poisoned = send({ "Ana", "Oi", std::nullopt });
    ASSERT_FALSE(poisoned);
    EXPECT_EQ(poisoned.error(), "Erro ao acessar banco: poisoned lock: another task failed inside");
}

TEST_F(FeedbackTest, AnyAnswerMeansOnline)
{
    // Even a 500 proves that a server was reached; only the lack of an answer counts as offline.
    hooks.set("/generate_204", FakeResponse { 500, "", "text/plain" });
    EXPECT_TRUE(diag::feedback::check_connectivity(hooks.base_url() + "/generate_204"));
    EXPECT_EQ(hooks.requests().at(0).method, "HEAD");
    EXPECT_FALSE(diag::feedback::check_connectivity(closed_address() + "/generate_204"));
}

}
