/*
 * Ties the remote server to the program's shell, database and event loop. The service owns the
 * RemoteState and a small thread pool; factory wires both kinds of dependency into a
 * ServerFactory, and restore_on_boot uses one to bring back an enabled server and announce it.
 */
#include "remote/service.hpp"

#include "db/app_dir.hpp"
#include "remote/bindings.hpp"
#include "remote/log.hpp"

#include <boost/asio/post.hpp>

namespace remote {

namespace {

constexpr unsigned LIBRARY_THREADS = 2;

}

ServiceOptions loopback_test_options(std::filesystem::path data_dir)
{
    ServiceOptions options;
    options.loopback = net::Loopback::Allow;
    options.interfaces = [] {
        return Result<std::vector<net::Iface>>(
            std::vector<net::Iface> { { "lo", net::Ipv4::loopback(), net::Ipv4({ 255, 0, 0, 0 }) } });
    };
    // With both ends 0, bind_port tries once and lets the system choose the port.
    options.first_port = 0;
    options.last_port = 0;
    options.data_dir = std::move(data_dir);
    return options;
}

RemoteService::RemoteService(shell::Shell& shell, boost::asio::io_context& io, ServiceOptions options)
    : m_shell(shell)
    , m_io(io)
    , m_options(std::move(options))
    , m_library_pool(LIBRARY_THREADS)
{
    set_log_stream(m_options.log);
}

RemoteService::~RemoteService()
{
    // The core is stopped before the join, which waits for the jobs already posted to the pool.
    if (auto core = m_state.core())
        core->stop();
    m_library_pool.join();
}

ServerFactory RemoteService::factory(std::shared_ptr<db::DbState> db)
{
    FactoryOptions options;
    options.io = &m_io;
    options.host = std::make_shared<ShellHost>(m_shell);
    options.assets = std::make_shared<ShellAssets>();
    options.library = std::make_shared<DbLibrary>(std::move(db));
    // The executor captures this, so servers built by the factory must not post jobs once the
    // service is gone.
    options.blocking = [this](std::function<void()> job) { boost::asio::post(m_library_pool, std::move(job)); };
    options.interfaces = m_options.interfaces;
    options.first_port = m_options.first_port;
    options.last_port = m_options.last_port;
    options.loopback = m_options.loopback;
    options.data_dir = m_options.data_dir;
    // If the application directory cannot be found either, the path stays empty.
    if (options.data_dir.empty()) {
        if (auto dir = db::get_app_dir())
            options.data_dir = *dir;
    }
    return ServerFactory(std::move(options));
}

void RemoteService::restore_on_boot(std::shared_ptr<db::DbState> db)
{
    DbStore store(db);
    auto factory = this->factory(db);
    auto restored = m_state.restore(store, factory);
    if (!restored) {
        log("restore failed: " + printable(restored.error()));
        return;
    }
    if (!*restored)
        return;
    // The state lock is free again after restore, so another thread may have stopped the server
    // meanwhile.
    auto core = m_state.core();
    if (!core)
        return;
    ShellHost(m_shell).emit_info(core->info_value());
    log("restored on " + core->served_ip().to_string());
}

}
