// The program's own admission rules on real addresses, inside the network
// namespace that netns_run.sh makes: lo carries 10.77.0.1/24, 10.77.0.2/24 and
// 10.78.0.1/24, and nothing leaves the namespace.
#include "remote/net_ifaces.hpp"
#include "support/phone_client.hpp"
#include "support/remote_server_fixture.hpp"
#include "support/temp_home.hpp"

#include <gtest/gtest.h>

#include <boost/asio/ip/tcp.hpp>

#include <cstdlib>
#include <thread>

namespace {

using namespace std::chrono_literals;
using Json = nlohmann::json;

bool in_namespace()
{
    auto list = remote::net::private_ifaces();
    if (!list)
        return false;
    for (const auto& iface : *list)
        if (iface.ip.to_string() == "10.77.0.1")
            return true;
    return false;
}

class RemoteNetns : public ::testing::Test {
protected:
    void SetUp() override
    {
        if (!in_namespace())
            GTEST_SKIP() << "run through netns_run.sh";
    }

    // The program's own options: real interfaces, loopback refused, ports 8765–8785.
    remote::FactoryOptions program_options()
    {
        // Everything but the network settings stays as the fixture has it, including the host
        // whose recorded events the interface test waits for.
        auto options = server.options();
        options.interfaces = &remote::net::private_ifaces;
        options.default_route = &remote::net::default_route_ip;
        options.loopback = remote::net::Loopback::Refuse;
        options.first_port = 8765;
        options.last_port = 8785;
        return options;
    }

    // An empty ip leaves request.interface unset. The factory lives only for this call, so the
    // Running it returns is used after the factory is gone.
    Result<remote::Running> build(std::optional<const char*> ip)
    {
        remote::ServerFactory factory(program_options());
        remote::BuildRequest request;
        if (ip)
            request.interface = boost::asio::ip::make_address_v4(*ip);
        return factory.build(request);
    }

    // Declared before server, which takes its path when constructed, and so destroyed after it.
    test::TempDir data;
    test::RemoteTestServer server { data.path() };
};

TEST_F(RemoteNetns, AdmitsTheSubnetAndDropsEveryoneElseBeforeAnyByte)
{
    auto running = build("10.77.0.1");
    ASSERT_TRUE(running) << running.error();
    auto core = running->core;
    EXPECT_EQ(running->interface_name, "lo");
    EXPECT_EQ(core->port(), 8765);
    const std::string request = "GET / HTTP/1.1\r\nHost: 10.77.0.1:8765\r\nConnection: close\r\n\r\n";

    // The third argument is the address the client connects from and the last one the address it
    // connects to. PhoneClient below takes them the other way round, server first.
    auto page = test::raw_http(8765, request, "10.77.0.2", 3s, "10.77.0.1");
    EXPECT_TRUE(page.starts_with("HTTP/1.1 200")) << page;
    // An empty reply means that not even an HTTP error status was sent.
    EXPECT_EQ(test::raw_http(8765, request, "127.0.0.1", 3s, "127.0.0.1"), "") << "loopback refused";
    EXPECT_EQ(test::raw_http(8765, request, "10.78.0.1", 3s, "10.77.0.1"), "") << "a private peer of another subnet";

    test::PhoneClient phone("10.77.0.1", 8765, "10.77.0.2");
    auto welcome = phone.hello({ { "code", core->sessions().code() } });
    ASSERT_TRUE(welcome);
    EXPECT_EQ((*welcome)["t"], "welcome");
    // The device list shows the address the phone connected from, not the served one; at(0) throws
    // if the phone was not registered.
    EXPECT_EQ(core->list_devices().at(0).ip, "10.77.0.2");
    EXPECT_THROW(test::PhoneClient("127.0.0.1", 8765, "127.0.0.1"), std::exception);

    auto info = core->info_value().dump();
    // find returning 0 pins the text to the very start, so "url" must be the first key; the key
    // after "#k=" is left unchecked.
    EXPECT_EQ(info.find(R"({"url":"http://10.77.0.1:8765/#k=)"), 0u) << info;
    core->stop();
}

TEST_F(RemoteNetns, TakesTheFirstFreePort)
{
    namespace asio = boost::asio;
    asio::io_context io;
    // Holds the acceptors so that their ports stay taken until the test ends; io is declared first
    // because it must outlive them.
    std::vector<asio::ip::tcp::acceptor> taken;
    auto occupy = [&](uint16_t port) {
        taken.emplace_back(io, asio::ip::tcp::endpoint(asio::ip::address_v4::any(), port));
    };
    // Takes the six ports 8765 to 8770, which leaves 8771 as the first free one.
    for (uint16_t port = 8765; port <= 8770; ++port)
        occupy(port);
    auto running = build("10.77.0.1");
    ASSERT_TRUE(running) << running.error();
    EXPECT_EQ(running->core->port(), 8771);
    running->core->stop();
    // Gives the stopped server time to let go of 8771, which the loop below binds; the acceptor's
    // constructor throws if the port is still in use.
    std::this_thread::sleep_for(200ms);

    // Together with the six still held, this fills all 21 ports of the range.
    for (uint16_t port = 8771; port <= 8785; ++port)
        occupy(port);
    auto none = build("10.77.0.1");
    ASSERT_FALSE(none);
    EXPECT_EQ(none.error(), "could not bind a port: Address already in use");
    // All ports are still taken here, so this error also shows that the interface is looked up
    // before a bind failure is reported.
    EXPECT_EQ(build("192.168.50.1").error(), "interface not found");
}

TEST_F(RemoteNetns, FollowsTheInterfaceWhenItsAddressGoesAndComesBack)
{
    auto running = build("10.78.0.1");
    ASSERT_TRUE(running) << running.error();
    auto core = running->core;
    // Every private address of "lo" goes (10.77.0.2 goes with its primary).
    ASSERT_EQ(std::system("ip addr del 10.78.0.1/24 dev lo"), 0);
    ASSERT_EQ(std::system("ip addr del 10.77.0.1/24 dev lo"), 0);
    EXPECT_TRUE(server.host->wait_for("remote-interface-lost", 1, 8s));
    // Waits on after the first event so that a second one for the same loss would have time to
    // show up.
    std::this_thread::sleep_for(6s);
    EXPECT_EQ(server.host->events_named("remote-interface-lost").size(), 1u) << "once per loss";
    EXPECT_EQ(core->served_ip().to_string(), "0.0.0.0");
    EXPECT_EQ(core->info_value()["ip"], "0.0.0.0");

    ASSERT_EQ(std::system("ip addr add 10.78.0.1/24 dev lo"), 0);
    // The event tells that the address was picked up again, so served_ip is read only after it.
    EXPECT_TRUE(server.host->wait_for("remote-info", 1, 8s));
    EXPECT_EQ(core->served_ip().to_string(), "10.78.0.1");
    core->stop();
    // Put the namespace back as netns_run.sh made it for the tests that follow.
    (void)std::system("ip addr add 10.77.0.1/24 dev lo && ip addr add 10.77.0.2/24 dev lo");
}

}
