#pragma once

#include "remote/core.hpp"
#include "remote/net_ifaces.hpp"
#include "remote/password_hash.hpp"
#include "util/result.hpp"

#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <utility>
#include <vector>

namespace remote {

inline constexpr const char* SETTING_ENABLED = "remote_enabled";
inline constexpr const char* SETTING_INTERFACE = "remote_interface";
inline constexpr const char* SETTING_PASSWORD_HASH = "remote_password_hash";

// The server's three settings. Blocking (takes the database lock).
class SettingsStore {
public:
    virtual ~SettingsStore() = default;
    virtual std::optional<std::string> get(const std::string& key) = 0;
    virtual VoidResult set(const std::string& key, const std::string& value) = 0;
};

// Writes the pairs in order; a failure prints "[remote] could not persist {}: {}"
// and the next pair is still written.
void persist(SettingsStore& store, const std::vector<std::pair<std::string, std::string>>& pairs);

struct BuildRequest {
    std::optional<net::Ipv4> interface;
    net::Fallback fallback { net::Fallback::No };
    std::optional<PasswordHash> password;
};

struct Running {
    std::string interface_name;
    std::shared_ptr<Core> core;
};

// Puts one running server together: chooses the interface, binds the port,
// creates the Core and starts its tasks. Never waits.
class CoreFactory {
public:
    virtual ~CoreFactory() = default;
    virtual Result<Running> build(const BuildRequest& request) = 0;
};

// The one remote server of the process. Two locks: the state lock guards the
// running server and is held only for a check, a build and a store (never
// across a database write); the order lock is held for a whole operation
// including its settings writes, so the settings always end up describing the
// server that actually runs, however starts, stops and moves interleave.
// Any thread.
class RemoteState {
public:
    struct Started {
        std::shared_ptr<Core> core;
        bool started { false };
    };

    // A running server is returned unchanged (nothing written). Otherwise a
    // build without fallback and the three settings written.
    Result<Started> start(SettingsStore& store, CoreFactory& factory, std::optional<net::Ipv4> interface,
        std::optional<std::string> password);
    // Start-up: restarts the server when "remote_enabled" is exactly "true";
    // writes nothing. True when a server was started.
    Result<bool> restore(SettingsStore& store, CoreFactory& factory);
    // Moves the running server to another interface (new secrets, maybe a new
    // port); on failure falls back to the old address and still fails.
    Result<std::shared_ptr<Core>> set_interface(SettingsStore& store, CoreFactory& factory, net::Ipv4 ip);
    // Stops any server and writes the three settings as "off"; never fails.
    void stop(SettingsStore& store);
    // "remote is not running" without a server.
    VoidResult set_password(SettingsStore& store, std::optional<std::string> password);

    std::shared_ptr<Core> core() const;
    std::optional<Running> running() const;

private:
    std::mutex m_order;
    mutable std::mutex m_lock;
    std::optional<Running> m_running;
};

}
