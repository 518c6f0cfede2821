#pragma once

#include "remote/remote_state.hpp"
#include "remote/server.hpp"

#include <utility>

#include <boost/asio/io_context.hpp>
#include <boost/asio/thread_pool.hpp>

#include <cstdio>
#include <filesystem>
#include <memory>

namespace shell {
class Shell;
}
namespace db {
class DbState;
}

namespace remote {

// Where servers may run. The program's values are the defaults; the test
// configuration admits loopback peers on a loopback interface and binds port 0.
struct ServiceOptions {
    net::Loopback loopback { net::Loopback::Refuse };
    InterfaceSource interfaces { &net::private_ifaces };
    uint16_t first_port { 8765 };
    uint16_t last_port { 8785 };
    // Slide backgrounds are served only from here; empty: the data directory.
    std::filesystem::path data_dir;
    // Where the "[remote]" lines go.
    std::FILE* log { stdout };
};

// The loopback test configuration: interface "lo" at 127.0.0.1/8, loopback
// peers admitted, an ephemeral port.
ServiceOptions loopback_test_options(std::filesystem::path data_dir);

// The remote server of the program: RemoteState, the small executor on which
// phone searches and song lookups run (so ten phones cannot tie up the runtime
// or keep the console waiting), and the factory over the shell and database.
class RemoteService {
public:
    RemoteService(shell::Shell& shell, boost::asio::io_context& io, ServiceOptions options = {});
    ~RemoteService();
    RemoteService(const RemoteService&) = delete;
    RemoteService& operator=(const RemoteService&) = delete;

    RemoteState& state() { return m_state; }
    shell::Shell& shell() { return m_shell; }
    const ServiceOptions& options() const { return m_options; }

    // The program's factory (ShellHost, ShellAssets, DbLibrary over db).
    ServerFactory factory(std::shared_ptr<db::DbState> db);

    // Start-up, once the database is ready: restarts the server when it was
    // enabled, then emits "remote-info"; failures are only logged. Blocks for
    // at most one server build.
    void restore_on_boot(std::shared_ptr<db::DbState> db);

private:
    shell::Shell& m_shell;
    boost::asio::io_context& m_io;
    ServiceOptions m_options;
    boost::asio::thread_pool m_library_pool;
    RemoteState m_state;
};

}
