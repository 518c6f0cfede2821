#pragma once

#include "remote/core.hpp"
#include "remote/remote_state.hpp"

#include <utility>

#include <boost/asio/io_context.hpp>
#include <boost/asio/ip/tcp.hpp>

#include <filesystem>
#include <functional>
#include <memory>
#include <optional>

namespace remote {

// The error of a build whose phone page is not embedded.
std::string page_missing_text();

// How the factory builds servers. The program's values are the defaults; the
// tests give a loopback interface, loopback admission and port 0 instead.
struct FactoryOptions {
    boost::asio::io_context* io { nullptr };
    std::shared_ptr<Host> host;
    std::shared_ptr<AssetSource> assets;
    std::shared_ptr<Library> library;
    BlockingExecutor blocking;
    InterfaceSource interfaces { &net::private_ifaces };
    std::function<std::optional<net::Ipv4>()> default_route { &net::default_route_ip };
    uint16_t first_port { 8765 };
    uint16_t last_port { 8785 };
    net::Loopback loopback { net::Loopback::Refuse };
    std::filesystem::path data_dir;
    // Time-outs and limits; host, assets, library, address and password are
    // filled in by the factory.
    CoreConfig timing;
};

class ServerFactory final : public CoreFactory {
public:
    explicit ServerFactory(FactoryOptions options)
        : m_options(std::move(options))
    {
    }

    // Page check, interface choice, port binding, Core, accept loop and
    // interface watch, in this order. Never waits.
    Result<Running> build(const BuildRequest& request) override;

private:
    FactoryOptions m_options;
};

namespace server {

// Records the listener's port in the core and starts the accept loop, which
// ends when the core's shutdown signal fires. Any thread.
void spawn(std::shared_ptr<Core> core, boost::asio::ip::tcp::acceptor acceptor);

// Follows the interface by name every 5 s (first check at once) until the
// core's shutdown signal fires. Any thread.
void spawn_iface_refresh(
    boost::asio::io_context& io, std::shared_ptr<Core> core, std::string name, std::chrono::milliseconds period);

}

}
