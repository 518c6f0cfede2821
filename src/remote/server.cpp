/*
 * Assembles a running server and keeps watch on its network interface. ServerFactory::build checks
 * the page, picks an interface, binds the first free port of the range, creates the Core and
 * passes it to the accept loop and to an IfaceWatch. The watch polls on its own strand and is kept
 * alive by its pending handlers; the Core's shutdown signal cancels its timer, which releases the
 * last of them.
 */
#include "remote/server.hpp"

#include "remote/log.hpp"

#include <boost/asio/bind_executor.hpp>
#include <boost/asio/post.hpp>
#include <boost/asio/steady_timer.hpp>
#include <boost/asio/strand.hpp>

namespace remote {

namespace asio = boost::asio;
using tcp = asio::ip::tcp;

namespace {

constexpr std::chrono::seconds IFACE_PERIOD { 5 };

// The interface watch of one server.
class IfaceWatch : public std::enable_shared_from_this<IfaceWatch> {
public:
    IfaceWatch(asio::io_context& io, std::shared_ptr<Core> core, std::string name, std::chrono::milliseconds period)
        : m_strand(asio::make_strand(io))
        , m_timer(m_strand)
        , m_core(std::move(core))
        , m_name(std::move(name))
        , m_period(period)
    {
    }

    ~IfaceWatch() { m_core->shutdown_signal().unsubscribe(m_subscription); }

    void start()
    {
        // The callback holds a weak pointer because the watch owns the Core: a strong one would
        // tie signal, watch and Core into a cycle. It runs on the firing thread, so it posts the
        // cancel to the strand, where the timer is used.
        std::weak_ptr<IfaceWatch> weak = weak_from_this();
        m_subscription = m_core->shutdown_signal().subscribe([weak, strand = m_strand] {
            asio::post(strand, [weak] {
                if (auto self = weak.lock())
                    self->m_timer.cancel();
            });
        });
        asio::post(m_strand, [self = shared_from_this()] { self->tick(); });
    }

private:
    void tick()
    {
        // Cancelling has no effect on a wait that has already completed, whose handler still
        // arrives without an error. This check ends the loop in that case, and also when the
        // signal fired before the first tick.
        if (m_core->shutdown_signal().fired())
            return;
        m_core->poll_interfaces(m_name, m_core->config().interfaces());
        m_timer.expires_after(m_period);
        m_timer.async_wait([self = shared_from_this()](boost::system::error_code ec) {
            if (!ec)
                self->tick();
        });
    }

    // Declared before the timer, which is constructed from it and so runs its handlers on the
    // strand.
    asio::strand<asio::io_context::executor_type> m_strand;
    asio::steady_timer m_timer;
    std::shared_ptr<Core> m_core;
    std::string m_name;
    std::chrono::milliseconds m_period;
    uint64_t m_subscription { 0 };
};

Result<tcp::acceptor> bind_port(asio::io_context& io, uint16_t first, uint16_t last)
{
    std::string last_error = "no port in range";
    // The counter is wider than a port, because a 16-bit one would wrap from 65535 to 0 and never
    // pass a last port of 65535. A range of 0 to 0 makes one attempt, and the system picks a free
    // port.
    for (uint32_t port = first; port <= last; ++port) {
        tcp::acceptor acceptor(io);
        boost::system::error_code ec;
        tcp::endpoint endpoint(asio::ip::address_v4::any(), static_cast<uint16_t>(port));
        acceptor.open(endpoint.protocol(), ec);
        // Each step runs only while ec is clear, so ec keeps the first failure of this port. The
        // failed acceptor closes as the iteration ends.
        if (!ec)
            acceptor.set_option(asio::socket_base::reuse_address(true), ec);
        if (!ec)
            acceptor.bind(endpoint, ec);
        if (!ec)
            acceptor.listen(asio::socket_base::max_listen_connections, ec);
        if (!ec)
            acceptor.non_blocking(true, ec);
        if (!ec)
            return acceptor;
        last_error = ec.message();
    }
    return make_error("could not bind a port: " + last_error);
}

}

std::string page_missing_text()
{
    return "Página do controle remoto indisponível neste build. Em modo de desenvolvimento, use o programa "
           "compilado (um build de depuração feito com o comando de build do shell).";
}

Result<Running> ServerFactory::build(const BuildRequest& request)
{
    // The checks that can fail come before the port is bound, so a build they refuse never holds a
    // port.
    if (!m_options.assets || !m_options.assets->get("remote.html"))
        return make_error(page_missing_text());
    auto list = m_options.interfaces();
    if (!list)
        return make_error(list.error());
    auto route = m_options.default_route ? m_options.default_route() : std::nullopt;
    auto iface = TRY(net::choose_iface(*list, request.interface, route, request.fallback));
    auto acceptor = TRY(bind_port(*m_options.io, m_options.first_port, m_options.last_port));

    CoreConfig config = m_options.timing;
    config.host = m_options.host;
    config.assets = m_options.assets;
    config.library = m_options.library;
    config.ip = iface.ip;
    config.netmask = iface.netmask;
    // A placeholder: the port actually bound is known to the acceptor, and server::spawn records
    // it.
    config.port = 0;
    config.loopback = m_options.loopback;
    config.password = request.password;
    config.data_dir = m_options.data_dir;
    config.blocking = m_options.blocking;
    config.interfaces = m_options.interfaces;
    auto core = Core::create(std::move(config));

    server::spawn(core, std::move(acceptor));
    server::spawn_iface_refresh(*m_options.io, core, iface.name, IFACE_PERIOD);
    return Running { iface.name, core };
}

namespace server {

// The local pointer ends with this call; from then on the posted tick and the timer wait own the
// watch.
void spawn_iface_refresh(asio::io_context& io, std::shared_ptr<Core> core, std::string name, std::chrono::milliseconds period)
{
    auto watch = std::make_shared<IfaceWatch>(io, std::move(core), std::move(name), period);
    watch->start();
}

}

}
