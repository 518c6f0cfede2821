/*
 * Holds the state that the server's connections share: the served address, sessions, connected
 * devices, pending acknowledgements and the latest snapshot. Commands go out to the host through
 * forward, and their answers come back on a receiver from m_acks. Snapshots go the other way:
 * publish stores a new one and notifies m_snapshot_changed, and readers fetch it with snapshot().
 * Interface polls change the served address that peer_allowed and origin_ok consult. Where locks
 * nest, m_preferred_mutex comes before m_served_mutex and m_version_mutex before m_snapshot_mutex;
 * keep that order.
 */
#include "remote/core.hpp"

#include "remote/assets.hpp"
#include "remote/log.hpp"

#include <algorithm>
#include <chrono>

namespace remote {

namespace {

// Accepts "!" to "~", which leaves out spaces, control characters and bytes above 0x7e, whether
// char is signed or not. Empty text passes.
bool visible_ascii(std::string_view text)
{
    return std::all_of(text.begin(), text.end(), [](char c) { return c >= 0x21 && c <= 0x7e; });
}

uint64_t unix_seconds_now()
{
    auto since = std::chrono::system_clock::now().time_since_epoch();
    auto seconds = std::chrono::duration_cast<std::chrono::seconds>(since).count();
    // A clock set before 1970 gives 0 instead of wrapping to a huge unsigned number.
    return seconds < 0 ? 0 : static_cast<uint64_t>(seconds);
}

}

std::shared_ptr<Core> Core::create(CoreConfig config)
{
    return std::shared_ptr<Core>(new Core(std::move(config)));
}

// The other members are initialised from m_config because the parameter has been moved from.
// Members are initialised in declaration order, so m_config must stay declared before them.
Core::Core(CoreConfig config)
    : m_config(std::move(config))
    , m_limiter(ConnLimiter::create(m_config.max_connections, m_config.max_per_ip))
    , m_connect_rate(m_config.connect_burst, m_config.connect_interval)
    , m_sessions(m_config.password)
    , m_backgrounds(m_config.data_dir)
    , m_served { m_config.ip, m_config.netmask, m_config.port }
    , m_preferred_ip(m_config.ip)
{
    if (m_config.assets)
        m_allowlist = build_allowlist(*m_config.assets);
    else
        m_allowlist.insert("remote.html");
}

bool Core::peer_allowed(const boost::asio::ip::address& peer) const
{
    // Address and netmask are read under one lock, so a poll cannot slip in a new address with the
    // old mask.
    std::shared_lock lock(m_served_mutex);
    return net::peer_allowed(peer, m_served.ip, m_served.netmask, m_config.loopback);
}

bool Core::origin_ok(std::optional<std::string_view> origin, std::optional<std::string_view> host) const
{
    if (!origin || !host || !visible_ascii(*origin) || !visible_ascii(*host))
        return false;
    std::string authority;
    {
        std::shared_lock lock(m_served_mutex);
        authority = m_served.ip.to_string() + ":" + std::to_string(m_served.port);
    }
    return *origin == "http://" + authority && *host == authority;
}

void Core::set_port(uint16_t port)
{
    std::unique_lock lock(m_served_mutex);
    m_served.port = port;
}

net::Ipv4 Core::served_ip() const
{
    std::shared_lock lock(m_served_mutex);
    return m_served.ip;
}

uint16_t Core::port() const
{
    std::shared_lock lock(m_served_mutex);
    return m_served.port;
}

net::Ipv4 Core::chosen_ip() const
{
    std::lock_guard lock(m_preferred_mutex);
    return m_preferred_ip;
}

void Core::poll_interfaces(const std::string& name, const Result<std::vector<net::Iface>>& list)
{
    // A listing that failed says nothing about the interface, so the address stays; a successful
    // listing without the interface counts as its loss.
    if (!list) {
        log(printable(list.error()) + "; keeping current address");
        return;
    }
    apply_interfaces(name, *list);
}

void Core::apply_interfaces(const std::string& name, const std::vector<net::Iface>& list)
{
    std::vector<const net::Iface*> candidates;
    for (const auto& entry : list)
        if (entry.name == name)
            candidates.push_back(&entry);
    auto old = served_ip();
    std::unique_lock preferred(m_preferred_mutex);
    if (!candidates.empty()) {
        const net::Iface* chosen = candidates.front();
        // An interface may carry several addresses. The preferred one is kept while it is listed,
        // whatever its position; otherwise the first candidate is taken and becomes the preferred
        // one.
        for (const auto* candidate : candidates)
            if (candidate->ip == m_preferred_ip) {
                chosen = candidate;
                break;
            }
        m_preferred_ip = chosen->ip;
        {
            std::unique_lock served(m_served_mutex);
            m_served.ip = chosen->ip;
            m_served.netmask = chosen->netmask;
        }
        // Released before the host is called, so a host that asks for chosen_ip() in turn does not
        // deadlock. A change of netmask alone is stored above but not announced.
        preferred.unlock();
        if (chosen->ip != old) {
            log("network address changed");
            if (m_config.host)
                m_config.host->emit_info(info_value());
        }
        return;
    }
    {
        // m_preferred_ip is left untouched, so the same address is picked again if the interface
        // returns with it.
        std::unique_lock served(m_served_mutex);
        m_served.ip = net::Ipv4::any();
        m_served.netmask = net::Ipv4::broadcast();
    }
    preferred.unlock();
    // The "any" address also marks the lost state, so repeated polls without the interface
    // announce the loss once. On its return the address differs from that mark, and emit_info is
    // sent.
    if (old != net::Ipv4::any()) {
        log("network interface lost, refusing all peers");
        if (m_config.host)
            m_config.host->emit_interface_lost();
    }
}

nlohmann::ordered_json Core::info_value() const
{
    net::Ipv4 ip;
    uint16_t port;
    {
        std::shared_lock lock(m_served_mutex);
        ip = m_served.ip;
        port = m_served.port;
    }
    auto key = m_sessions.key();
    auto code = m_sessions.code();
    nlohmann::ordered_json info = nlohmann::ordered_json::object();
    // The key follows "#", the part of an address that browsers do not send with the request.
    info["url"] = "http://" + ip.to_string() + ":" + std::to_string(port) + "/#k=" + key;
    info["ip"] = ip.to_string();
    info["port"] = port;
    info["key"] = key;
    info["code"] = code;
    return info;
}

// Counts one more device unless the limit is reached. A failed exchange reloads the current count,
// so the limit is tested again before each attempt and concurrent logins cannot push the count
// past it, as a plain increment could.
bool Core::try_count_device()
{
    uint64_t current = m_authed.load();
    while (current < MAX_DEVICES) {
        if (m_authed.compare_exchange_weak(current, current + 1))
            return true;
    }
    return false;
}

// Returns the number of devices left. The loop stops at zero, so one call too many does not wrap
// the unsigned count.
uint64_t Core::uncount_device()
{
    uint64_t current = m_authed.load();
    while (current > 0) {
        if (m_authed.compare_exchange_weak(current, current - 1))
            return current - 1;
    }
    return 0;
}

uint64_t Core::register_device(const IpAddress& ip, std::string token, std::shared_ptr<CancelSignal> cancel)
{
    // Each connection gets its own id, because several may carry the same token; kick_device
    // relies on this to find them all.
    uint64_t id = m_next_device_id.fetch_add(1);
    std::lock_guard lock(m_devices_mutex);
    m_devices.push_back({ id, std::move(token), std::move(cancel), ip, unix_seconds_now() });
    return id;
}

void Core::unregister_device(uint64_t id)
{
    std::lock_guard lock(m_devices_mutex);
    std::erase_if(m_devices, [id](const Device& device) { return device.id == id; });
}

std::vector<DeviceInfo> Core::list_devices() const
{
    std::lock_guard lock(m_devices_mutex);
    std::vector<DeviceInfo> out;
    out.reserve(m_devices.size());
    for (const auto& device : m_devices)
        out.push_back({ device.id, device.ip.to_string(), device.since });
    return out;
}

// Ends the session behind one device, and with it each listed connection that uses the same token.
// An unknown id gives false and changes nothing.
bool Core::kick_device(uint64_t id)
{
    std::string token;
    {
        std::lock_guard lock(m_devices_mutex);
        auto it = std::find_if(m_devices.begin(), m_devices.end(), [id](const Device& d) { return d.id == id; });
        if (it == m_devices.end())
            return false;
        // Copied, because the entry may be gone once the lock is released.
        token = it->token;
    }
    m_sessions.revoke(token);
    std::vector<std::shared_ptr<CancelSignal>> signals;
    {
        // The list is searched again after the token is revoked, so a connection registered with
        // it in the meantime is closed as well.
        std::lock_guard lock(m_devices_mutex);
        for (const auto& device : m_devices)
            if (device.token == token)
                signals.push_back(device.cancel);
    }
    // Fired outside the lock, since a connection that ends may call unregister_device, which takes
    // the same mutex. The shared pointers keep the signals alive until then.
    for (const auto& signal : signals)
        signal->fire();
    return true;
}

void Core::kick_all()
{
    // Sessions are rotated before connections are told, and the info for the host is read after
    // that, so it carries the state that follows the rotation.
    m_sessions.rotate_all();
    raise_kick_generation();
    if (m_config.host)
        m_config.host->emit_info(info_value());
}

void Core::raise_kick_generation()
{
    // Raised before the notification, so whoever wakes up finds the new number.
    m_kick_generation.fetch_add(1);
    m_kicked.notify();
}

void Core::rotate_code()
{
    m_sessions.rotate_code();
    if (m_config.host)
        m_config.host->emit_code_rotated();
    log("pairing code rotated after repeated failures");
}

std::pair<uint64_t, AckReceiver> Core::forward(
    const std::string& client_id, std::string_view kind, const std::string& name, protocol::Json args)
{
    // Registered before the command is emitted, because the answer may arrive on another thread
    // before emit_command returns.
    auto [number, receiver] = m_acks.register_pending();
    protocol::Json payload = protocol::Json::object();
    payload["args"] = std::move(args);
    payload["clientId"] = client_id;
    payload["cmdId"] = number;
    payload["kind"] = kind;
    payload["name"] = name;
    // Having no host counts as a failed emit, so the receiver is resolved with an error in that
    // case too.
    bool emitted = m_config.host && m_config.host->emit_command(payload);
    if (!emitted)
        m_acks.resolve(number, protocol::Json { { "status", "error" }, { "message", "emit_failed" } });
    log(std::string(kind) + " " + printable(name) + " cmd_id=" + std::to_string(number));
    return { number, std::move(receiver) };
}

Result<uint64_t> Core::publish(protocol::Json snapshot)
{
    m_backgrounds.rewrite(snapshot);
    auto data_text = protocol::dump(snapshot);
    // The size is that of the serialized text after the background was rewritten. A rejected
    // snapshot uses up no version, and the one published before stays in place.
    if (data_text.size() > SNAPSHOT_LIMIT) {
        log("snapshot rejected: " + std::to_string(data_text.size()) + " bytes exceeds limit");
        return make_error("snapshot too large");
    }
    uint64_t version;
    {
        // Numbering and storing happen under one lock. Otherwise two publishers could draw 7 and 8
        // and store them in the reverse order, leaving 7 as the latest. m_snapshot_mutex is taken
        // just for the final swap, so readers do not wait while the frame is built.
        std::lock_guard order(m_version_mutex);
        version = ++m_last_version;
        auto made = std::make_shared<Snapshot>();
        made->version = version;
        made->frame = protocol::snapshot_frame(version, data_text);
        // Moved after the frame has been built from it; the reverse order would put an emptied
        // text into the frame.
        made->data_text = std::move(data_text);
        std::lock_guard lock(m_snapshot_mutex);
        m_snapshot = std::move(made);
    }
    m_snapshot_changed.notify();
    return version;
}

std::shared_ptr<const Snapshot> Core::snapshot() const
{
    std::lock_guard lock(m_snapshot_mutex);
    // The caller shares ownership, so its snapshot stays alive when publish replaces it or stop
    // drops it.
    return m_snapshot;
}

void Core::stop()
{
    // The shutdown signal goes first, before the shared state is cleared. The last notification
    // wakes those waiting for a snapshot, who then find a null pointer. The version counter is not
    // reset, so a later publish would continue the numbering.
    m_shutdown.fire();
    m_sessions.clear();
    m_acks.clear();
    {
        std::lock_guard lock(m_snapshot_mutex);
        m_snapshot.reset();
    }
    m_snapshot_changed.notify();
}

}
