#pragma once

#include "remote/ack_registry.hpp"
#include "remote/backgrounds.hpp"
#include "remote/conn_limiter.hpp"
#include "remote/connect_rate.hpp"
#include "remote/net_ifaces.hpp"
#include "remote/outlets.hpp"
#include "remote/password_hash.hpp"
#include "remote/sessions.hpp"
#include "remote/signals.hpp"
#include "remote/throttle.hpp"

#include <nlohmann/json.hpp>

#include <atomic>
#include <chrono>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <memory>
#include <mutex>
#include <set>
#include <shared_mutex>
#include <string>
#include <vector>

namespace remote {

// Runs one blocking job (a library call) off the network threads.
using BlockingExecutor = std::function<void(std::function<void()>)>;
// One interface enumeration, as net::private_ifaces gives it.
using InterfaceSource = std::function<Result<std::vector<net::Iface>>()>;

struct CoreConfig {
    std::chrono::milliseconds ack_timeout { 2000 };
    std::chrono::milliseconds header_timeout { 5000 };
    std::chrono::milliseconds send_timeout { 5000 };
    // An HTTP answer must move 16 KiB (or its rest, when less is left) within
    // each window of this length, or its connection is dropped.
    std::chrono::milliseconds write_window { 20000 };
    std::chrono::milliseconds ping_interval { 20000 };
    std::chrono::milliseconds idle_timeout { 45000 };
    size_t max_connections { 64 };
    size_t max_per_ip { 8 };
    // New connections from one address: this many at once, then one per
    // interval (8 a second).
    size_t connect_burst { 32 };
    std::chrono::milliseconds connect_interval { 125 };
    std::shared_ptr<Host> host;
    std::shared_ptr<AssetSource> assets;
    std::shared_ptr<Library> library;
    net::Ipv4 ip;
    net::Ipv4 netmask;
    uint16_t port { 0 };
    net::Loopback loopback { net::Loopback::Refuse };
    std::optional<PasswordHash> password;
    // Slide backgrounds are served only from inside this directory.
    std::filesystem::path data_dir;
    BlockingExecutor blocking;
    InterfaceSource interfaces;
};

// The latest console state for phones, serialised once per publish.
struct Snapshot {
    uint64_t version { 0 };
    std::string data_text; // compact JSON of the data, backgrounds rewritten
    std::string frame;     // the whole snapshot frame
};

struct DeviceInfo {
    uint64_t id { 0 };
    std::string ip;
    uint64_t since { 0 };
};

// The shared state of one running server. Every task of the server holds it by
// shared_ptr; each piece of state has its own short lock. Any thread.
class Core {
public:
    static constexpr uint64_t MAX_DEVICES = 10;
    static constexpr size_t SNAPSHOT_LIMIT = 524288;

    static std::shared_ptr<Core> create(CoreConfig config);

    const CoreConfig& config() const { return m_config; }
    Sessions& sessions() { return m_sessions; }
    Throttle& throttle() { return m_throttle; }
    AckRegistry& acks() { return m_acks; }
    SeqTracker& seq() { return m_seq; }
    Backgrounds& backgrounds() { return m_backgrounds; }
    ConnLimiter& limiter() { return *m_limiter; }
    ConnectRate& connect_rate() { return m_connect_rate; }
    const std::set<std::string, std::less<>>& allowlist() const { return m_allowlist; }
    CancelSignal& shutdown_signal() { return m_shutdown; }

    // --- admission ---
    bool peer_allowed(const boost::asio::ip::address& peer) const;
    // Origin must be "http://{ip}:{port}" and Host "{ip}:{port}" of the served
    // address, byte for byte; missing or non-visible-ASCII headers fail.
    bool origin_ok(std::optional<std::string_view> origin, std::optional<std::string_view> host) const;

    // --- served address ---
    void set_port(uint16_t port);
    net::Ipv4 served_ip() const;
    uint16_t port() const;
    net::Ipv4 chosen_ip() const;
    void poll_interfaces(const std::string& name, const Result<std::vector<net::Iface>>& list);
    void apply_interfaces(const std::string& name, const std::vector<net::Iface>& list);
    // RemoteInfo {url, ip, port, key, code} in this order.
    nlohmann::ordered_json info_value() const;

    // --- phones ---
    // Raises the count of logged-in phones only while it is below MAX_DEVICES.
    bool try_count_device();
    // Lowers it (not below zero) and returns the new count.
    uint64_t uncount_device();
    uint64_t device_count() const { return m_authed.load(); }
    uint64_t register_device(const IpAddress& ip, std::string token, std::shared_ptr<CancelSignal> cancel);
    void unregister_device(uint64_t id);
    std::vector<DeviceInfo> list_devices() const;
    bool kick_device(uint64_t id);
    void kick_all();
    void rotate_code();

    // Registers a pending acknowledgement and emits "remote-command".
    std::pair<uint64_t, AckReceiver> forward(
        const std::string& client_id, std::string_view kind, const std::string& name, protocol::Json args);

    // --- snapshots and kicks ---
    Result<uint64_t> publish(protocol::Json snapshot);
    std::shared_ptr<const Snapshot> snapshot() const;
    Broadcast& snapshot_changed() { return m_snapshot_changed; }
    uint64_t kick_generation() const { return m_kick_generation.load(); }
    Broadcast& kicked() { return m_kicked; }
    // Raises the kick generation: every open phone session ends.
    void raise_kick_generation();

    // Stops the server: shutdown fired, sessions closed, pending acks dropped,
    // snapshot gone. The tasks end on their own.
    void stop();

private:
    explicit Core(CoreConfig config);

    struct Device {
        uint64_t id;
        std::string token;
        std::shared_ptr<CancelSignal> cancel;
        IpAddress ip;
        uint64_t since;
    };
    struct Served {
        net::Ipv4 ip;
        net::Ipv4 netmask;
        uint16_t port;
    };

    CoreConfig m_config;
    std::shared_ptr<ConnLimiter> m_limiter;
    ConnectRate m_connect_rate;
    std::set<std::string, std::less<>> m_allowlist;
    Sessions m_sessions;
    Throttle m_throttle;
    AckRegistry m_acks;
    SeqTracker m_seq;
    Backgrounds m_backgrounds;
    CancelSignal m_shutdown;

    mutable std::mutex m_snapshot_mutex;
    std::shared_ptr<const Snapshot> m_snapshot;
    Broadcast m_snapshot_changed;
    std::mutex m_version_mutex;
    uint64_t m_last_version { 0 };

    std::atomic<uint64_t> m_kick_generation { 0 };
    Broadcast m_kicked;

    std::atomic<uint64_t> m_authed { 0 };
    mutable std::mutex m_devices_mutex;
    std::vector<Device> m_devices;
    std::atomic<uint64_t> m_next_device_id { 1 };

    mutable std::shared_mutex m_served_mutex;
    Served m_served;
    mutable std::mutex m_preferred_mutex;
    net::Ipv4 m_preferred_ip;
};

}
