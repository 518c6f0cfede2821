/*
 * Checks the address rules that decide which local interface the remote server serves and which
 * peers it admits. Tables of dotted-decimal rows go through private_only and peer_allowed,
 * hand-built lists through pick_iface and choose_iface, and plain strings through parse_ipv4. The
 * inputs are all literals, so the results do not depend on the machine's own network. The tests
 * keep no shared state and can run in any order.
 */
#include "remote/net_ifaces.hpp"

#include <gtest/gtest.h>

namespace {

using namespace remote::net;

// make_address_v4 throws on malformed text, so a mistyped row fails its test instead of comparing
// a wrong address.
Ipv4 v4(const char* text)
{
    return boost::asio::ip::make_address_v4(text);
}

TEST(RemoteInterfaces, KeepsPrivateAddressesWithUsableMasks)
{
    struct Row {
        const char* ip;
        const char* mask;
        bool kept;
    };
    const Row rows[] = {
        { "192.168.1.10", "255.255.255.0", true },
        { "192.168.1.10", "255.255.255.255", true },
        { "172.31.255.1", "255.255.0.0", true },
        { "172.16.0.1", "255.240.0.0", true },
        { "10.0.0.1", "255.0.0.0", true },
        { "172.32.0.1", "255.255.0.0", false },
        { "172.15.0.1", "255.255.0.0", false },
        { "192.169.0.1", "255.255.0.0", false },
        { "10.0.0.1", "254.0.0.0", false },
        { "10.0.0.1", "0.0.0.0", false },
        { "10.0.0.1", "255.0.255.0", false },
        { "127.0.0.1", "255.0.0.0", false },
        { "169.254.1.1", "255.255.0.0", false },
        { "100.64.0.1", "255.192.0.0", false },
        { "8.8.8.8", "255.255.255.0", false },
    };
    for (const auto& row : rows) {
        std::vector<RawAddress> raw { { "eth0", boost::asio::ip::make_address(row.ip), v4(row.mask) } };
        EXPECT_EQ(private_only(raw).size(), row.kept ? 1u : 0u) << row.ip << "/" << row.mask;
    }
    // The IPv6 entry carries no mask and is dropped; the other three must come out in their input
    // order.
    std::vector<RawAddress> mixed {
        { "wlan0", boost::asio::ip::make_address("fe80::1"), std::nullopt },
        { "wlan0", boost::asio::ip::make_address("192.168.0.5"), v4("255.255.255.0") },
        { "wlan0", boost::asio::ip::make_address("10.1.0.5"), v4("255.255.0.0") },
        { "docker0", boost::asio::ip::make_address("172.17.0.1"), v4("255.255.0.0") },
    };
    auto kept = private_only(mixed);
    ASSERT_EQ(kept.size(), 3u);
    EXPECT_EQ(kept[0].name, "wlan0");
    EXPECT_EQ(kept[1].name, "wlan0") << "two addresses, two entries with one name";
    EXPECT_EQ(kept[2].ip, v4("172.17.0.1"));
}

TEST(RemoteInterfaces, ChoosesByAskedAddressDefaultRouteOrOrder)
{
    // eth0 comes first, so an answer of "eth0" without an asked address means the fallback to list
    // order, and "wlan0" means the default route decided.
    std::vector<Iface> list { { "eth0", v4("192.168.1.5"), v4("255.255.255.0") },
        { "wlan0", v4("10.0.0.7"), v4("255.0.0.0") } };
    EXPECT_EQ(pick_iface(list, std::nullopt, v4("10.0.0.7"))->name, "wlan0") << "the default route's interface";
    EXPECT_EQ(pick_iface(list, std::nullopt, v4("203.0.113.9"))->name, "eth0") << "a public default route";
    EXPECT_EQ(pick_iface(list, std::nullopt, std::nullopt)->name, "eth0") << "no default route";
    EXPECT_EQ(pick_iface(list, v4("192.168.1.5"), v4("10.0.0.7"))->name, "eth0");
    // An asked address that no entry has is an error here; pick_iface does not go on to another
    // interface.
    EXPECT_EQ(pick_iface(list, v4("192.168.9.9"), std::nullopt).error(), "interface not found");
    EXPECT_EQ(pick_iface({}, std::nullopt, std::nullopt).error(), "no private network interface found");
    EXPECT_EQ(choose_iface(list, v4("192.168.9.9"), std::nullopt, Fallback::No).error(), "interface not found");
    EXPECT_EQ(choose_iface(list, v4("192.168.9.9"), v4("10.0.0.7"), Fallback::ToAuto)->name, "wlan0");
    EXPECT_EQ(choose_iface({}, v4("192.168.9.9"), std::nullopt, Fallback::ToAuto).error(),
        "no private network interface found");
}

TEST(RemoteInterfaces, AdmitsPeersOfTheServedSubnetOnly)
{
    struct Row {
        const char* peer;
        const char* served;
        const char* mask;
        Loopback loopback;
        bool allowed;
    };
    const Row rows[] = {
        { "192.168.1.20", "192.168.1.5", "255.255.255.0", Loopback::Refuse, true },
        { "192.168.1.20", "192.168.2.5", "255.255.255.0", Loopback::Refuse, false },
        { "192.168.1.77", "192.168.1.10", "255.255.255.0", Loopback::Refuse, true },
        { "127.0.0.1", "192.168.1.5", "255.255.255.0", Loopback::Refuse, false },
        { "127.0.0.1", "192.168.1.5", "255.255.255.0", Loopback::Allow, true },
        { "127.0.0.9", "0.0.0.0", "255.255.255.255", Loopback::Allow, true },
        { "8.8.8.8", "8.8.8.1", "255.255.255.0", Loopback::Refuse, false },
        { "169.254.1.1", "169.254.1.2", "255.255.0.0", Loopback::Refuse, false },
        { "192.168.1.20", "192.168.1.5", "0.0.0.0", Loopback::Refuse, false },
        { "192.168.1.20", "192.168.1.5", "255.0.255.0", Loopback::Refuse, false },
        { "10.77.0.2", "0.0.0.0", "255.255.255.255", Loopback::Refuse, false },
        { "::1", "192.168.1.5", "255.255.255.0", Loopback::Allow, false },
        { "fe80::1", "192.168.1.5", "255.255.255.0", Loopback::Refuse, false },
    };
    for (const auto& row : rows)
        EXPECT_EQ(peer_allowed(boost::asio::ip::make_address(row.peer), v4(row.served), v4(row.mask), row.loopback),
            row.allowed)
            << row.peer << " against " << row.served << "/" << row.mask;
}

TEST(RemoteInterfaces, ParsesDottedDecimalOnly)
{
    EXPECT_EQ(parse_ipv4("192.168.0.1"), v4("192.168.0.1"));
    for (const char* bad : { "", "192.168.0", "192.168.0.256", "192.168.0.1 ", "1.2.3.4.5", "abc", "::1" })
        EXPECT_FALSE(parse_ipv4(bad)) << bad;
}

}
