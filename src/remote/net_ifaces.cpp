/*
 * Finds the IPv4 interface to serve on and decides which peers count as local to it. Raw system
 * addresses are filtered down to private ones with a usable mask, and one is picked by the asked
 * address, then the default route, then list order. The peer check applies the same address and
 * mask rules. Addresses are held in host byte order and converted at the system calls.
 */
#include "remote/net_ifaces.hpp"

#include "remote/log.hpp"

#include <arpa/inet.h>
#include <ifaddrs.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <memory>

namespace remote::net {

bool is_private(const Ipv4& ip)
{
    auto bytes = ip.to_bytes();
    return bytes[0] == 10 || (bytes[0] == 172 && bytes[1] >= 16 && bytes[1] <= 31)
        || (bytes[0] == 192 && bytes[1] == 168);
}

bool mask_usable(const Ipv4& netmask)
{
    uint32_t mask = netmask.to_uint();
    uint32_t inverted = ~mask;
    // Contiguous: the zero bits form one run at the bottom.
    if ((inverted & (inverted + 1)) != 0)
        return false;
    return (mask & 0xFF000000u) == 0xFF000000u;
}

std::vector<Iface> private_only(const std::vector<RawAddress>& addresses)
{
    std::vector<Iface> out;
    for (const auto& entry : addresses) {
        if (!entry.ip.is_v4() || !entry.netmask)
            continue;
        auto ip = entry.ip.to_v4();
        if (!is_private(ip) || !mask_usable(*entry.netmask))
            continue;
        out.push_back({ entry.name, ip, *entry.netmask });
    }
    return out;
}

Result<std::vector<Iface>> private_ifaces()
{
    ifaddrs* list = nullptr;
    if (getifaddrs(&list) != 0)
        return make_error("interface enumeration failed: " + std::string(std::strerror(errno)));
    // Frees the list on each way out, including an exception while names are copied.
    std::unique_ptr<ifaddrs, decltype(&freeifaddrs)> owner(list, &freeifaddrs);
    std::vector<RawAddress> raw;
    for (ifaddrs* it = list; it; it = it->ifa_next) {
        if (!it->ifa_addr || it->ifa_addr->sa_family != AF_INET)
            continue;
        auto* address = reinterpret_cast<const sockaddr_in*>(it->ifa_addr);
        RawAddress entry;
        entry.name = it->ifa_name ? it->ifa_name : "";
        entry.ip = Ipv4(ntohl(address->sin_addr.s_addr));
        // Without an IPv4 mask the entry keeps none, and private_only() drops it.
        if (it->ifa_netmask && it->ifa_netmask->sa_family == AF_INET)
            entry.netmask = Ipv4(ntohl(reinterpret_cast<const sockaddr_in*>(it->ifa_netmask)->sin_addr.s_addr));
        raw.push_back(std::move(entry));
    }
    return private_only(raw);
}

// Connecting a datagram socket sends no packet; it makes the kernel choose a route and a source
// address, which getsockname() reads back. A failed step gives nullopt.
std::optional<Ipv4> default_route_ip()
{
    int fd = ::socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0);
    if (fd < 0)
        return std::nullopt;
    std::optional<Ipv4> result;
    sockaddr_in any {};
    any.sin_family = AF_INET;
    sockaddr_in target {};
    target.sin_family = AF_INET;
    target.sin_port = htons(80);
    target.sin_addr.s_addr = htonl(Ipv4({ 8, 5, 5, 5 }).to_uint());
    sockaddr_in local {};
    socklen_t length = sizeof local;
    if (::bind(fd, reinterpret_cast<sockaddr*>(&any), sizeof any) == 0
        && ::connect(fd, reinterpret_cast<sockaddr*>(&target), sizeof target) == 0
        && ::getsockname(fd, reinterpret_cast<sockaddr*>(&local), &length) == 0 && local.sin_family == AF_INET)
        result = Ipv4(ntohl(local.sin_addr.s_addr));
    ::close(fd);
    return result;
}

Result<Iface> pick_iface(std::vector<Iface> list, std::optional<Ipv4> asked, std::optional<Ipv4> default_route)
{
    // An asked address is matched or refused; it never slides to another interface here.
    // choose_iface() decides whether to retry without it.
    if (asked) {
        for (auto& entry : list)
            if (entry.ip == *asked)
                return std::move(entry);
        return make_error("interface not found");
    }
    if (list.empty())
        return make_error("no private network interface found");
    if (default_route) {
        for (auto& entry : list)
            if (entry.ip == *default_route)
                return std::move(entry);
    }
    return std::move(list.front());
}

Result<Iface> choose_iface(const std::vector<Iface>& list, std::optional<Ipv4> asked,
    std::optional<Ipv4> default_route, Fallback fallback)
{
    auto first = pick_iface(list, asked, default_route);
    if (!first && asked && fallback == Fallback::ToAuto) {
        log("saved interface unavailable (" + first.error() + "); falling back to auto");
        return pick_iface(list, std::nullopt, default_route);
    }
    return first;
}

bool peer_allowed(const boost::asio::ip::address& peer, const Ipv4& served, const Ipv4& netmask, Loopback loopback)
{
    if (!peer.is_v4())
        return false;
    auto ip = peer.to_v4();
    if ((ip.to_uint() >> 24) == 127)
        return loopback == Loopback::Allow;
    if (!is_private(ip) || !mask_usable(netmask))
        return false;
    uint32_t mask = netmask.to_uint();
    return (ip.to_uint() & mask) == (served.to_uint() & mask);
}

std::optional<Ipv4> parse_ipv4(std::string_view text)
{
    // inet_pton takes exactly four dotted decimal parts of 0 to 255.
    std::string copy(text);
    // c_str() ends at the first NUL, so without this test text after one would be ignored and the
    // prefix accepted.
    if (copy.size() != text.size() || copy.find('\0') != std::string::npos)
        return std::nullopt;
    in_addr address {};
    if (::inet_pton(AF_INET, copy.c_str(), &address) != 1)
        return std::nullopt;
    return Ipv4(ntohl(address.s_addr));
}

}
