/*
 * Talks to a server over plain sockets bound to a chosen local address: PhoneClient holds a
 * WebSocket open, while raw_http sends one text and collects the reply. Waiting reads are
 * asynchronous operations driven by running an io_context on the calling thread for a limited
 * time. The receive calls and closed_within share read_one, which leaves one message in m_buffer
 * for its caller. A read that runs out of time is cancelled and drained before returning, because
 * its handler refers to local variables.
 */
#include "support/phone_client.hpp"

#include <boost/asio/connect.hpp>
#include <boost/asio/read.hpp>
#include <boost/asio/write.hpp>
#include <boost/beast/core/buffers_to_string.hpp>
#include <boost/beast/websocket.hpp>

#include <functional>

namespace test {

namespace asio = boost::asio;
namespace beast = boost::beast;
namespace websocket = beast::websocket;
using tcp = asio::ip::tcp;

namespace {

// Both addresses must be numeric IPv4: the socket is opened for v4 and make_address looks up no
// names, so "localhost" throws. The bind comes before the connect because it fixes the address the
// server sees; port 0 lets the system choose a free one.
void connect_from(tcp::socket& socket, const std::string& host, uint16_t port, const std::string& source)
{
    socket.open(tcp::v4());
    socket.bind(tcp::endpoint(asio::ip::make_address(source), 0));
    socket.connect(tcp::endpoint(asio::ip::make_address(host), port));
}

}

PhoneClient::PhoneClient(const std::string& host, uint16_t port, const std::string& source, std::optional<std::string> origin)
    : m_ws(m_io)
{
    auto authority = host + ":" + std::to_string(port);
    auto origin_value = origin.value_or("http://" + authority);
    connect_from(m_ws.next_layer(), host, port, source);
    // Set before the handshake, which is when the decorator is applied to the upgrade request;
    // Beast adds no Origin by itself.
    m_ws.set_option(websocket::stream_base::decorator([origin_value](websocket::request_type& request) {
        request.set(beast::http::field::origin, origin_value);
    }));
    m_ws.read_message_max(16 * 1024 * 1024);
    // This overload throws when the server refuses the upgrade, so m_open becomes true only after
    // a completed handshake.
    m_ws.handshake(authority, "/ws");
    m_open = true;
}

PhoneClient::~PhoneClient()
{
    close();
}

void PhoneClient::close()
{
    if (!m_open)
        return;
    m_open = false;
    beast::error_code ignored;
    // Ends the TCP connection without a WebSocket close frame, so there is no waiting for the
    // server's answer to one.
    m_ws.next_layer().shutdown(tcp::socket::shutdown_both, ignored);
    m_ws.next_layer().close(ignored);
}

void PhoneClient::send(const std::string& text)
{
    beast::error_code ec;
    m_ws.text(true);
    m_ws.write(asio::buffer(text), ec);
}

std::optional<std::string> PhoneClient::receive_text(std::chrono::milliseconds timeout)
{
    if (!m_open)
        return std::nullopt;
    auto outcome = read_one(timeout);
    if (outcome != ReadOutcome::Message)
        return std::nullopt;
    auto text = beast::buffers_to_string(m_buffer.data());
    m_buffer.consume(m_buffer.size());
    return text;
}

// Asio's blocking reads ignore socket time-outs, so each read runs on the
// client's own io_context for at most the time-out.
PhoneClient::ReadOutcome PhoneClient::read_one(std::chrono::milliseconds timeout)
{
    m_buffer.consume(m_buffer.size());
    std::optional<beast::error_code> result;
    m_ws.async_read(m_buffer, [&](beast::error_code ec, size_t) { result = ec; });
    // An io_context that ran out of work stays stopped, and run_for would return at once on the
    // second read without this.
    m_io.restart();
    m_io.run_for(timeout);
    if (!result) {
        beast::error_code ignored;
        // The pending handler still points at `result`, so the read is cancelled and run to its
        // end before that variable goes away.
        m_ws.next_layer().cancel(ignored);
        m_io.restart();
        m_io.run();
        return ReadOutcome::TimedOut;
    }
    return *result ? ReadOutcome::Ended : ReadOutcome::Message;
}

std::optional<PhoneClient::Json> PhoneClient::receive(std::chrono::milliseconds timeout)
{
    auto text = receive_text(timeout);
    if (!text)
        return std::nullopt;
    // With exceptions off, text that is not JSON gives a discarded value, which keeps it apart
    // from the nullopt of a time-out or a lost connection.
    return Json::parse(*text, nullptr, false);
}

bool PhoneClient::closed_within(std::chrono::milliseconds timeout)
{
    if (!m_open)
        return true;
    auto deadline = std::chrono::steady_clock::now() + timeout;
    while (std::chrono::steady_clock::now() < deadline) {
        // Each read gets only what is left of the one deadline, so a steady flow of frames cannot
        // stretch the wait. The cast rounds down: 0.4 ms left becomes 0, which is raised to 1 ms.
        auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
        switch (read_one(std::max(left, std::chrono::milliseconds(1)))) {
        case ReadOutcome::Message:
            continue;
        case ReadOutcome::TimedOut:
            return false;
        case ReadOutcome::Ended:
            return true;
        }
    }
    return false;
}

std::optional<PhoneClient::Json> PhoneClient::hello(const Json& credentials, const std::string& client_id)
{
    // The fixed fields are written over the copy, so a "t" or "clientId" inside `credentials` does
    // not survive.
    Json frame = credentials;
    frame["t"] = "hello";
    frame["protocol"] = 1;
    frame["clientId"] = client_id;
    send_json(frame);
    return receive();
}

std::string raw_http(uint16_t port, const std::string& request, const std::string& source, std::chrono::milliseconds timeout,
    const std::string& host)
{
    asio::io_context io;
    tcp::socket socket(io);
    connect_from(socket, host, port, source);
    beast::error_code ec;
    asio::write(socket, asio::buffer(request), ec);
    std::string out;
    char chunk[65536];
    bool done = false;
    // Each finished read starts the next one, until an error, which includes the server's normal
    // close. A server that keeps the connection open therefore costs the whole time-out, and what
    // arrived by then is still returned.
    std::function<void()> next = [&] {
        socket.async_read_some(asio::buffer(chunk), [&](beast::error_code read_error, size_t got) {
            out.append(chunk, got);
            if (read_error)
                done = true;
            else
                next();
        });
    };
    next();
    io.run_for(timeout);
    if (!done) {
        socket.cancel(ec);
        io.restart();
        io.run();
    }
    return out;
}

}
