// The accept loop: admits a TCP connection only when the peer may use the
// server and the connection limits allow it, and hands it to its HTTP session.
#include "remote/http_session.hpp"
#include "remote/server.hpp"

#include <boost/asio/bind_executor.hpp>
#include <boost/asio/post.hpp>
#include <boost/asio/steady_timer.hpp>
#include <boost/asio/strand.hpp>

#include <chrono>

namespace remote::server {

namespace asio = boost::asio;
using tcp = asio::ip::tcp;

namespace {

constexpr std::chrono::milliseconds ACCEPT_ERROR_PAUSE { 100 };

class Listener : public std::enable_shared_from_this<Listener> {
public:
    Listener(std::shared_ptr<Core> core, tcp::acceptor acceptor)
        : m_strand(asio::make_strand(acceptor.get_executor()))
        , m_acceptor(std::move(acceptor))
        , m_pause(m_strand)
        , m_core(std::move(core))
    {
    }

    ~Listener() { m_core->shutdown_signal().unsubscribe(m_subscription); }

    void start()
    {
        boost::system::error_code ec;
        auto local = m_acceptor.local_endpoint(ec);
        if (!ec)
            m_core->set_port(local.port());
        std::weak_ptr<Listener> weak = weak_from_this();
        m_subscription = m_core->shutdown_signal().subscribe([weak, strand = m_strand] {
            asio::post(strand, [weak] {
                if (auto self = weak.lock())
                    self->close();
            });
        });
        asio::post(m_strand, [self = shared_from_this()] { self->accept(); });
    }

private:
    void close()
    {
        boost::system::error_code ignored;
        m_acceptor.close(ignored);
        m_pause.cancel();
    }

    void accept()
    {
        if (m_core->shutdown_signal().fired() || !m_acceptor.is_open())
            return;
        // Each connection gets a strand of its own from the start.
        m_acceptor.async_accept(asio::make_strand(m_acceptor.get_executor()),
            asio::bind_executor(m_strand, [self = shared_from_this()](boost::system::error_code ec, tcp::socket socket) {
                self->on_accept(ec, std::move(socket));
            }));
    }

    void on_accept(boost::system::error_code ec, tcp::socket socket)
    {
        if (m_core->shutdown_signal().fired() || !m_acceptor.is_open())
            return;
        if (ec) {
            // Out of descriptors and the like: pause, never spin.
            m_pause.expires_after(ACCEPT_ERROR_PAUSE);
            m_pause.async_wait([self = shared_from_this()](boost::system::error_code) { self->accept(); });
            return;
        }
        admit(std::move(socket));
        accept();
    }

    void admit(tcp::socket socket)
    {
        boost::system::error_code ec;
        auto peer = socket.remote_endpoint(ec);
        if (ec || !m_core->peer_allowed(peer.address())) {
            socket.close(ec);
            return;
        }
        // An address that opens connections without pause is held to a steady
        // rate before it may take anyone's place in the limiter.
        if (!m_core->connect_rate().admit(peer.address(), std::chrono::steady_clock::now())) {
            socket.close(ec);
            return;
        }
        auto guard = m_core->limiter().acquire(peer.address());
        if (!guard) {
            socket.close(ec);
            return;
        }
        // Frames go out as soon as they are written: a reply or the tail of a
        // snapshot must not wait for the phone's delayed acknowledgement.
        socket.set_option(tcp::no_delay(true), ec);
        serve_conn(std::move(socket), peer, m_core, std::move(*guard));
    }

    asio::strand<asio::any_io_executor> m_strand;
    tcp::acceptor m_acceptor;
    asio::steady_timer m_pause;
    std::shared_ptr<Core> m_core;
    uint64_t m_subscription { 0 };
};

}

void spawn(std::shared_ptr<Core> core, tcp::acceptor acceptor)
{
    auto listener = std::make_shared<Listener>(std::move(core), std::move(acceptor));
    listener->start();
}

}
