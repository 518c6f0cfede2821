#pragma once

#include <utility>

#include <boost/asio/io_context.hpp>
#include <boost/asio/ip/tcp.hpp>
#include <boost/beast/core/flat_buffer.hpp>
#include <boost/beast/websocket/stream.hpp>

#include <nlohmann/json.hpp>

#include <chrono>
#include <optional>
#include <string>

namespace test {

// A phone as the tests and the benchmark drive it: a real WebSocket client on
// its own socket, connecting from a chosen loopback address. Blocking; every
// read gives up after its time-out.
class PhoneClient {
public:
    using Json = nlohmann::json;

    // Opens "/ws" on 127.0.0.1:port from `source` with a matching Origin
    // (or the one given) and Host.
    PhoneClient(uint16_t port, const std::string& source = "127.0.0.1",
        std::optional<std::string> origin = std::nullopt)
        : PhoneClient("127.0.0.1", port, source, std::move(origin))
    {
    }
    // The same against the server's address `host`.
    PhoneClient(const std::string& host, uint16_t port, const std::string& source,
        std::optional<std::string> origin = std::nullopt);
    ~PhoneClient();

    void send(const std::string& text);
    void send_json(const Json& frame) { send(frame.dump()); }
    // The next text frame, or nullopt when the connection ended or the wait ran out.
    std::optional<Json> receive(std::chrono::milliseconds timeout = std::chrono::seconds(5));
    std::optional<std::string> receive_text(std::chrono::milliseconds timeout = std::chrono::seconds(5));
    // True when the server ends the connection within the time-out (frames
    // that arrive before the end are skipped).
    bool closed_within(std::chrono::milliseconds timeout);

    // Sends a hello and reads the answer (welcome or error frame).
    std::optional<Json> hello(const Json& credentials, const std::string& client_id = "phone");

    void close();

private:
    enum class ReadOutcome { Message, TimedOut, Ended };
    ReadOutcome read_one(std::chrono::milliseconds timeout);

    boost::asio::io_context m_io;
    boost::beast::websocket::stream<boost::asio::ip::tcp::socket> m_ws;
    boost::beast::flat_buffer m_buffer;
    bool m_open { false };
};

// One raw HTTP exchange: sends the text, returns everything until the server
// closes (or the time-out), "" when nothing came.
std::string raw_http(uint16_t port, const std::string& request, const std::string& source = "127.0.0.1",
    std::chrono::milliseconds timeout = std::chrono::seconds(5), const std::string& host = "127.0.0.1");

}
