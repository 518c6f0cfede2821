/*
 * Checks how app::guide_section_exists turns the answer to a HEAD request into yes or no. A fake
 * site serves one status per path and records what it receives, so each case asserts both the
 * verdict and whether a request went out. Among the statuses tried, only 404 and 410 mean absent.
 * A server error, a refusal or a dead connection counts as existing.
 */
#include "app/guide.hpp"
#include "support/fake_songs_service.hpp"

#include <gtest/gtest.h>

#include <sys/socket.h>
#include <netinet/in.h>
#include <unistd.h>

namespace {

// A loopback port that nothing listens on: bound, then closed.
int closed_port()
{
    int fd = ::socket(AF_INET, SOCK_STREAM, 0);
    // The zeroed sin_port asks the kernel for any free port, which getsockname then reports.
    sockaddr_in address {};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    ::bind(fd, reinterpret_cast<sockaddr*>(&address), sizeof address);
    socklen_t length = sizeof address;
    ::getsockname(fd, reinterpret_cast<sockaddr*>(&address), &length);
    ::close(fd);
    return ntohs(address.sin_port);
}

TEST(Guide, AnswersByTheStatusOfAHeadRequest)
{
    test::FakeSongsService site;
    site.set("/guia/ok", { 200, "" });
    site.set("/guia/gone", { 410, "" });
    site.set("/guia/missing", { 404, "" });
    site.set("/guia/broken", { 500, "" });
    site.set("/guia/forbidden", { 403, "" });
    const std::string prefix = site.base_url() + "/guia/";
    auto client = net::HttpClient::build_default();

    struct Case {
        std::string url;
        bool exists;
        size_t requests;
    };
    // The last three URLs fall outside the prefix (another host, another path, no final slash), so
    // the answer is false with no request sent.
    const Case cases[] = {
        { prefix + "ok", true, 1 },
        { prefix + "gone", false, 1 },
        { prefix + "missing", false, 1 },
        { prefix + "broken", true, 1 },
        { prefix + "forbidden", true, 1 },
        { "https://outro.invalid/guia/ok", false, 0 },
        { site.base_url() + "/ajuda/ok", false, 0 },
        { site.base_url() + "/guia", false, 0 },
    };
    for (const auto& c : cases) {
        // Without this, the count would include the requests of earlier cases.
        site.clear_requests();
        EXPECT_EQ(app::guide_section_exists(c.url, prefix, client), c.exists) << c.url;
        auto requests = site.requests();
        ASSERT_EQ(requests.size(), c.requests) << c.url;
        if (!requests.empty()) {
            EXPECT_EQ(requests[0].method, "HEAD") << c.url;
        }
    }
}

TEST(Guide, AnUnreachableSiteCountsAsExisting)
{
    const std::string prefix = "http://127.0.0.1:" + std::to_string(closed_port()) + "/guia/";
    auto client = net::HttpClient::build_default();
    EXPECT_TRUE(app::guide_section_exists(prefix + "projecao", prefix, client));
}

}
