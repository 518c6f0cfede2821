/*
 * Tests the parts of an update check: ordering versions, reading the manifest of a channel,
 * allowing download addresses and measuring the clock difference with a server. channel_check and
 * clock_skew_from_probe decide from plain values, so tables are enough for them;
 * check_channel_update and get_clock_skew_secs run over HTTP against a local fake server. A
 * missing manifest and the lack of a newer version are ordinary results, while bad manifests and
 * failed requests are errors. An unusable clock answer yields no value.
 */
#include "diag/channel.hpp"
#include "diag/rfc2822.hpp"
#include "diag/semver.hpp"
#include "support/fake_songs_service.hpp"

#include <gtest/gtest.h>

namespace {

using namespace std::chrono_literals;
using test::FakeResponse;
using test::FakeSongsService;
namespace updater = diag::updater;

TEST(SemVer, OrdersByPrecedenceThenBuild)
{
    struct Case {
        const char* lower;
        const char* higher;
    };
    // Numbers compare as numbers, so 9 < 10 and beta.2 < beta.11. A pre-release stands below its
    // release, a numeric identifier below a word, and a shorter list below the same list with more
    // items. The SemVer standard ignores build data when ranking; here it breaks ties, so 1.0.0 <
    // 1.0.0+build.1.
    const Case cases[] = {
        { "0.6.0", "0.6.1" },
        { "0.6.0", "0.7.0" },
        { "0.9.9", "0.10.0" },
        { "0.6.0-beta.2", "0.6.0" },
        { "0.6.0-alpha", "0.6.0-alpha.1" },
        { "0.6.0-alpha.1", "0.6.0-alpha.beta" },
        { "0.6.0-beta.2", "0.6.0-beta.11" },
        { "0.6.0-rc.1", "0.6.1-beta.1" },
        { "1.0.0", "1.0.0+build.1" },
        { "1.0.0+1", "1.0.0+a" },
    };
    for (const auto& c : cases) {
        auto lower = diag::SemVer::parse(c.lower);
        auto higher = diag::SemVer::parse(c.higher);
        ASSERT_TRUE(lower && higher) << c.lower << " " << c.higher;
        EXPECT_TRUE(*lower < *higher) << c.lower << " < " << c.higher;
        // Testing both directions catches a comparison that answers true either way round.
        EXPECT_FALSE(*higher < *lower) << c.higher << " < " << c.lower;
    }
    for (const char* bad : { "", "0.7", "V0.7.0", "1.2.3.4", "01.2.3", "1.2.3-", "1.2.3-01", "1.2.3+", "1.2.3-a..b", "1.2.x", " 1.2.3" })
        EXPECT_FALSE(diag::SemVer::parse(bad)) << '"' << bad << '"';
    // Leading zeros are refused in version numbers and in a numeric pre-release such as 01, but
    // allowed in 0a, which is not a number, and in build data.
    EXPECT_TRUE(diag::SemVer::parse("1.2.3-0a.b-c+001.x"));
}

TEST(ChannelCheck, ComparesTheManifestWithTheRunningVersion)
{
    struct Case {
        std::optional<std::string> manifest;
        const char* running;
        bool found;
        std::optional<std::string> version;
        const char* error_prefix;
    };
    // Without a manifest the running version is not even parsed, so the first row succeeds.
    // Leading lower-case v letters are skipped for comparing, two in vv0.7.0, yet the version is
    // returned as written; a capital V is an error. A found manifest without a version means that
    // it holds nothing newer.
    const Case cases[] = {
        { std::nullopt, "não é versão", false, std::nullopt, "" },
        { "v0.7.0", "0.6.0", true, "v0.7.0", "" },
        { "vv0.7.0", "0.6.0", true, "vv0.7.0", "" },
        { "0.6.0", "0.6.0", true, std::nullopt, "" },
        { "0.6.0-beta.2", "0.6.0", true, std::nullopt, "" },
        { "0.6.1-beta.1", "0.6.0", true, "0.6.1-beta.1", "" },
        { "0.5.9", "0.6.0", true, std::nullopt, "" },
        { "V0.7.0", "0.6.0", false, std::nullopt, "Versao remota invalida: " },
        { "0.7", "0.6.0", false, std::nullopt, "Versao remota invalida: " },
        { "0.7.0", "seis", false, std::nullopt, "Versao local invalida: " },
    };
    for (const auto& c : cases) {
        auto check = updater::channel_check(c.manifest, c.running);
        std::string name = c.manifest.value_or("(none)");
        if (*c.error_prefix) {
            ASSERT_FALSE(check) << name;
            EXPECT_TRUE(check.error().starts_with(c.error_prefix)) << name << ": " << check.error();
            continue;
        }
        ASSERT_TRUE(check) << name << ": " << check.error();
        EXPECT_EQ(check->manifest_found, c.found) << name;
        EXPECT_EQ(check->version, c.version) << name;
    }
    EXPECT_EQ(updater::to_json({ true, std::nullopt }).dump(), R"({"manifestFound":true,"version":null})");
}

TEST(ChannelCheck, ReadsTheChannelsManifestFromTheReleaseServer)
{
    FakeSongsService release;
    std::string base = release.base_url() + "/projecao/";
    release.set("/projecao/latest-beta.json", FakeResponse { 200, R"({"version":"v0.7.0-beta.1","notes":"x"})" });
    release.set("/projecao/latest.json", FakeResponse { 200, R"({"version":"0.6.0"})" });
    auto& client = net::client();

    // No running version is passed in, so the outcome depends on the program's own, which must be
    // below 0.7.0-beta.1 here and at least 0.6.0 in the stable check below.
    auto beta = updater::check_channel_update(client, base, "beta");
    ASSERT_TRUE(beta) << beta.error();
    EXPECT_EQ(updater::to_json(*beta).dump(), R"({"manifestFound":true,"version":"v0.7.0-beta.1"})");
    // The exact word beta selects latest-beta.json; these other names fall back to latest.json.
    for (const char* other : { "Beta", "stable", "" }) {
        auto stable = updater::check_channel_update(client, base, other);
        ASSERT_TRUE(stable) << other;
        EXPECT_EQ(updater::to_json(*stable).dump(), R"({"manifestFound":true,"version":null})") << other;
    }
    EXPECT_EQ(release.requests().back().target, "/projecao/latest.json");

    struct Case {
        const char* name;
        FakeResponse response;
        const char* expected_prefix;
    };
    // A 404 means that the channel has no manifest and is a success; a 500 is a failure. A
    // repeated version key is refused instead of letting one of the two win.
    const Case cases[] = {
        { "404", FakeResponse { 404, "", "text/plain" }, "" },
        { "500", FakeResponse { 500, "", "text/plain" }, "Download do manifesto de versao falhou: HTTP 500 Internal Server Error" },
        { "HTML", FakeResponse { 200, "<html>oi</html>", "text/html" }, "Manifesto de versao invalido: " },
        { "no version", FakeResponse { 200, R"({"versao":"1.0.0"})" }, "Manifesto de versao invalido: " },
        { "version twice", FakeResponse { 200, R"({"version":"1.0.0","version":"2.0.0"})" }, "Manifesto de versao invalido: " },
        { "version not text", FakeResponse { 200, R"({"version":7})" }, "Manifesto de versao invalido: " },
    };
    for (const auto& c : cases) {
        release.set("/projecao/latest-beta.json", c.response);
        auto check = updater::check_channel_update(client, base, "beta");
        if (!*c.expected_prefix) {
            ASSERT_TRUE(check) << c.name;
            EXPECT_EQ(updater::to_json(*check).dump(), R"({"manifestFound":false,"version":null})") << c.name;
            continue;
        }
        ASSERT_FALSE(check) << c.name;
        EXPECT_TRUE(check.error().starts_with(c.expected_prefix)) << c.name << ": " << check.error();
    }

    // No HTTP answer arrives here, so the error has its own prefix, apart from the one for a bad
    // status.
    auto unreachable = updater::check_channel_update(client, "http://127.0.0.1:1/", "beta");
    ASSERT_FALSE(unreachable);
    EXPECT_TRUE(unreachable.error().starts_with("Erro ao buscar manifesto de versao: ")) << unreachable.error();
}

TEST(ReleaseUrl, OnlyAddressesUnderTheReleaseBasePass)
{
    const std::string base = "https://releases.orvalen.example/";
    struct Case {
        std::string url;
        bool allowed;
    };
    // The address must begin with the base text, letter for letter. The slash that ends the base
    // matters: without it, a longer host name starting with the same letters would match as well.
    // An accepted address comes back unchanged, query and fragment included.
    const Case cases[] = {
        { base, true },
        { base + "download/Orvalen-Linux-beta.AppImage?x=1#y", true },
        { "http://releases.orvalen.example/download/x", false },
        { "https://RELEASES.orvalen.example/download/x", false },
        { "https://releases.orvalen.example.evil/download/x", false },
        { "https://releases.orvalen.example", false },
        { "", false },
    };
    for (const auto& c : cases) {
        auto resolved = updater::resolve_release_url(base, c.url);
        ASSERT_EQ(resolved.has_value(), c.allowed) << c.url;
        if (resolved)
            EXPECT_EQ(*resolved, c.url);
        else
            EXPECT_EQ(resolved.error(), "URL de atualizacao nao permitida: " + c.url);
    }
}

TEST(ClockSkew, OnlyA204WithAReadableDateCounts)
{
    // 1994-11-15T08:12:31Z
    const auto now = std::chrono::system_clock::time_point(std::chrono::seconds(784887151)) + 700ms;
    auto skew = [&](long status, std::vector<net::Header> headers) { return updater::clock_skew_from_probe(status, headers, now); };
    // A positive result means that the server is ahead: 08:14:01 - 08:12:31 = 90. The 700 ms in
    // now are dropped before subtracting, since 90 - 0.7 = 89.3 would give 89.
    EXPECT_EQ(skew(204, { { "Date", "Tue, 15 Nov 1994 08:14:01 GMT" } }), 90);
    EXPECT_EQ(skew(204, { { "date", "Tue, 15 Nov 1994 06:12:31 GMT" } }), -7200);
    EXPECT_EQ(skew(204, { { "Date", "15 Nov 1994 09:12:31 +0100" } }), 0);
    EXPECT_EQ(skew(200, { { "Date", "Tue, 15 Nov 1994 08:14:01 GMT" } }), std::nullopt);
    EXPECT_EQ(skew(204, {}), std::nullopt);
    EXPECT_EQ(skew(204, { { "Date", "Tue, 15 Nov 1994 08:14:01 GMT\x01" } }), std::nullopt);
    EXPECT_EQ(skew(204, { { "Date", "ontem" } }), std::nullopt);
}

TEST(ClockSkew, RfcDates)
{
    struct Case {
        const char* text;
        std::optional<int64_t> seconds;
    };
    // The weekday may be left out, but a wrong one is refused: 15 Nov 1994 was a Tuesday. EST is
    // five hours behind, so 03:12:31 is 08:12:31 GMT. Missing seconds count as 0, giving 784887151
    // - 31 = 784887120, while a missing zone is refused. Because 0 is a real result, failure is an
    // empty optional.
    const Case cases[] = {
        { "Tue, 15 Nov 1994 08:12:31 GMT", 784887151 },
        { "tue, 15 nov 1994 08:12:31 gmt", 784887151 },
        { "15 Nov 1994 08:12:31 +0000", 784887151 },
        { "15 Nov 94 03:12:31 EST", 784887151 },
        { "Tue, 15 Nov 1994 08:12 GMT", 784887120 },
        { "Tue, 15 Nov 1994 08:12:31 GMT (comentário)", 784887151 },
        { "Thu, 01 Jan 1970 00:00:00 Z", 0 },
        { "Sat, 29 Feb 2020 12:00:00 +0000", 1582977600 },
        { "Wed, 15 Nov 1994 08:12:31 GMT", std::nullopt },
        { "Sun, 29 Feb 2021 12:00:00 +0000", std::nullopt },
        { "1994-11-15T08:12:31Z", std::nullopt },
        { "Tue, 15 Nov 1994 25:12:31 GMT", std::nullopt },
        { "Tue, 15 Nov 1994 08:12:31", std::nullopt },
        { "Tue, 15 Nov 1994 08:12:31 XYZ", std::nullopt },
        { "", std::nullopt },
    };
    for (const auto& c : cases)
        EXPECT_EQ(diag::parse_rfc2822(c.text), c.seconds) << c.text;
}

TEST(ClockSkew, AskTheProbe)
{
    FakeSongsService probe;
    auto now = std::chrono::system_clock::now();
    // The date is a day and 10 seconds ahead, so the skew should be near 86410; the limits of
    // 86405 and 86415 leave 5 seconds each way for the request and for cut fractions.
    auto in_a_day = std::chrono::system_clock::to_time_t(now + std::chrono::hours(24) + 10s);
    char date[64];
    std::strftime(date, sizeof date, "%a, %d %b %Y %H:%M:%S GMT", std::gmtime(&in_a_day));
    probe.set("/generate_204", FakeResponse { 204, "", "text/plain", { { "Date", date } } });
    probe.set("/no-date", FakeResponse { 204, "", "text/plain" });
    auto skew = updater::get_clock_skew_secs(net::client(), probe.base_url() + "/generate_204");
    ASSERT_TRUE(skew);
    EXPECT_GE(*skew, 86400 + 5);
    EXPECT_LE(*skew, 86400 + 15);
    EXPECT_EQ(probe.requests().at(0).method, "HEAD");
    EXPECT_FALSE(updater::get_clock_skew_secs(net::client(), probe.base_url() + "/no-date"));
    EXPECT_FALSE(updater::get_clock_skew_secs(net::client(), "http://127.0.0.1:1/generate_204"));
}

}
