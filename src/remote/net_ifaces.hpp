#pragma once

#include "util/result.hpp"

#include <boost/asio/ip/address.hpp>
#include <boost/asio/ip/address_v4.hpp>

#include <optional>
#include <string>
#include <vector>

// The machine's private IPv4 interfaces and the choice among them. Any thread.
namespace remote::net {

using Ipv4 = boost::asio::ip::address_v4;

// One private IPv4 interface address.
struct Iface {
    std::string name;
    Ipv4 ip;
    Ipv4 netmask;
};

// 10.0.0.0/8, 172.16.0.0/12 or 192.168.0.0/16.
bool is_private(const Ipv4& ip);
// A run of one bits from the top followed only by zero bits, at least 8 long.
bool mask_usable(const Ipv4& netmask);

// What an enumerator reports for one address, before the private rule.
struct RawAddress {
    std::string name;
    boost::asio::ip::address ip;
    std::optional<Ipv4> netmask;
};
// Keeps the IPv4 entries with a private address and a usable netmask, in order.
std::vector<Iface> private_only(const std::vector<RawAddress>& addresses);

// The machine's private IPv4 interfaces in enumeration order, or
// "interface enumeration failed: {}".
Result<std::vector<Iface>> private_ifaces();

// The source address the kernel picks for the default route (a UDP socket
// connected to 8.5.5.5:80; nothing is sent), or nullopt.
std::optional<Ipv4> default_route_ip();

// The entry with the asked address ("interface not found"); with none asked,
// the default-route entry, else the first ("no private network interface found").
Result<Iface> pick_iface(std::vector<Iface> list, std::optional<Ipv4> asked, std::optional<Ipv4> default_route);

enum class Fallback { No, ToAuto };

// pick_iface; with Fallback::ToAuto a failed asked address prints
// "[remote] saved interface unavailable ({}); falling back to auto" and the
// automatic choice is made.
Result<Iface> choose_iface(const std::vector<Iface>& list, std::optional<Ipv4> asked,
    std::optional<Ipv4> default_route, Fallback fallback);

enum class Loopback { Refuse, Allow };

// The admission rule for a TCP peer against the served address and netmask.
bool peer_allowed(const boost::asio::ip::address& peer, const Ipv4& served, const Ipv4& netmask, Loopback loopback);

// Dotted-decimal IPv4 text ("192.168.1.5") or nullopt; nothing else is taken
// (no shorter forms, no leading or trailing text).
std::optional<Ipv4> parse_ipv4(std::string_view text);

}
