/*
 * Carries one TCP connection through HTTP/1 exchanges: a request is read whole, the router picks a
 * finished answer, a background image to load or a WebSocket upgrade, and the answer goes out in
 * steps before the next read begins. At most one read or write is pending, and its handler holds
 * the session by shared_ptr, so the session ends when a handler returns without starting more
 * work. Shutdown and eviction come in from outside and are posted to the stream's executor. An
 * upgrade moves stream and guard away, after which the session leaves the connection alone.
 */
#include "remote/http_session.hpp"

#include "remote/backgrounds.hpp"
#include "remote/routes.hpp"
#include "remote/ws_session.hpp"

#include <boost/asio/dispatch.hpp>
#include <boost/asio/post.hpp>
#include <boost/beast/core.hpp>
#include <boost/beast/http.hpp>

namespace remote::server {

namespace asio = boost::asio;
namespace beast = boost::beast;
namespace http = beast::http;
using tcp = asio::ip::tcp;

namespace {

// Limits of what a phone may make the server read or keep.
constexpr uint32_t HEADER_LIMIT = 8 * 1024;
// A larger body makes the parser fail the read, so on_read() closes the connection without an
// answer.
constexpr uint64_t BODY_LIMIT = 16 * 1024;
// An answer (up to an 8 MiB background) has no limit on its whole time, which
// would cut large backgrounds on slow Wi-Fi; instead each write window (the
// core's write_window, 20 s) must move this much of it, or the rest of it when
// less is left. A phone on poor Wi-Fi moves megabytes in a window; a client
// that takes a few bytes now and then to keep its connection slot is dropped.
constexpr size_t WRITE_WINDOW_BYTES = 16 * 1024;

routes::Method method_of(http::verb verb)
{
    switch (verb) {
    case http::verb::get:
        return routes::Method::Get;
    case http::verb::head:
        return routes::Method::Head;
    default:
        return routes::Method::Other;
    }
}

// The view points into the request's own storage and must not outlive it. A missing field and an
// empty one look the same here; optional_header() keeps them apart.
std::string_view header(const http::request<http::string_body>& request, http::field field)
{
    auto it = request.find(field);
    if (it == request.end())
        return {};
    return { it->value().data(), it->value().size() };
}

std::optional<std::string_view> optional_header(const http::request<http::string_body>& request, http::field field)
{
    auto it = request.find(field);
    if (it == request.end())
        return std::nullopt;
    return std::string_view(it->value().data(), it->value().size());
}

// Must be owned by a shared_ptr before run(), which calls weak_from_this(). No lock guards the
// members, so the stream's executor has to be a strand.
class HttpSession : public std::enable_shared_from_this<HttpSession> {
public:
    HttpSession(tcp::socket socket, tcp::endpoint peer, std::shared_ptr<Core> core, ConnGuard guard)
        : m_stream(std::move(socket))
        , m_peer(peer)
        , m_core(std::move(core))
        , m_guard(std::move(guard))
    {
    }

    ~HttpSession() { unsubscribe(); }

    void run()
    {
        // Weak, so that a subscribed callback does not keep a finished session and its socket
        // alive.
        std::weak_ptr<HttpSession> weak = weak_from_this();
        auto executor = m_stream.get_executor();
        // The shutdown, and a newcomer given this connection's place, close it
        // on its strand: the pending read or write ends at once and the
        // session goes.
        auto close = [weak, executor] {
            // The flag is tested on the strand, where upgrade() sets it, and not when the signal
            // fires: a close queued just before an upgrade must not touch the moved-from stream.
            asio::post(executor, [weak] {
                if (auto self = weak.lock(); self && !self->m_handed_over)
                    self->m_stream.close();
            });
        };
        m_subscription = m_core->shutdown_signal().subscribe(close);
        m_guard->on_evict(close);
        asio::dispatch(executor, [self = shared_from_this()] { self->read(); });
    }

private:
    using Request = http::request<http::string_body>;

    void unsubscribe()
    {
        // Zero means not subscribed, so the destructor's call after upgrade() does nothing.
        if (m_subscription) {
            m_core->shutdown_signal().unsubscribe(m_subscription);
            m_subscription = 0;
        }
    }

    void read()
    {
        // Ends a kept-alive connection between two requests, and also catches a shutdown fired
        // before run() subscribed.
        if (m_core->shutdown_signal().fired()) {
            m_stream.close();
            return;
        }
        // A Beast parser serves a single message, so each request gets a new one. The buffer
        // stays, as it may already hold the start of the next request.
        m_parser.emplace();
        m_parser->header_limit(HEADER_LIMIT);
        m_parser->body_limit(BODY_LIMIT);
        // Also while a kept-alive connection waits for its next request.
        m_stream.expires_after(m_core->config().header_timeout);
        http::async_read(m_stream, m_buffer, *m_parser, beast::bind_front_handler(&HttpSession::on_read, shared_from_this()));
    }

    void on_read(beast::error_code ec, size_t)
    {
        // Timeouts, exceeded limits, malformed requests and a client's close all arrive as an
        // error and get no HTTP answer.
        if (ec) {
            m_stream.close();
            return;
        }
        Request request = m_parser->release();
        auto method = method_of(request.method());
        std::string_view target(request.target().data(), request.target().size());
        auto decision = routes::route(*m_core, method, target);
        if (auto* answer = std::get_if<routes::Answer>(&decision)) {
            write(std::move(*answer), request);
        } else if (auto* file = std::get_if<routes::FileRead>(&decision)) {
            read_background(std::move(*file), std::move(request));
        } else {
            upgrade(std::move(request));
        }
    }

    // The job may run on another thread, so it posts the finished answer back and write() runs on
    // the stream's executor. Without a configured executor the file is read in place and blocks
    // the strand meanwhile.
    void read_background(routes::FileRead file, Request request)
    {
        auto self = shared_from_this();
        auto job = [self, file = std::move(file), request = std::move(request)]() mutable {
            auto bytes = read_image(file.path, self->m_core->backgrounds().data_dir());
            auto answer = routes::finish_background(std::move(bytes), file.content_type, file.kind, file.name);
            asio::post(self->m_stream.get_executor(),
                [self, answer = std::move(answer), request = std::move(request)]() mutable {
                    self->write(std::move(answer), request);
                });
        };
        if (m_core->config().blocking)
            m_core->config().blocking(std::move(job));
        else
            job();
    }

    // The handshake headers are checked before Origin and Host. A refusal is written as a normal
    // answer, so a kept-alive connection can go on with another request.
    void upgrade(Request request)
    {
        routes::UpgradeRequest check;
        check.method = method_of(request.method());
        check.version = request.version();
        check.connection = header(request, http::field::connection);
        check.upgrade = header(request, http::field::upgrade);
        check.key = optional_header(request, http::field::sec_websocket_key);
        check.ws_version = header(request, http::field::sec_websocket_version);
        if (auto refusal = routes::upgrade_refusal(check)) {
            write(std::move(*refusal), request);
            return;
        }
        if (!m_core->origin_ok(optional_header(request, http::field::origin), optional_header(request, http::field::host))) {
            write(routes::bare(403), request);
            return;
        }
        // Set before the stream moves, so a close already posted to the strand finds it true. The
        // deadline is cleared below because the stream would carry it into the WebSocket's reads
        // and writes.
        m_handed_over = true;
        unsubscribe();
        m_stream.expires_never();
        run_socket(std::move(m_stream), std::move(request), m_core, m_peer.address(), std::move(m_guard));
        // Moving out of an optional leaves it engaged with a moved-from guard; this empties it.
        m_guard.reset();
    }

    template<class Body>
    void fill(http::response<Body>& response, const routes::Answer& answer, const Request& request)
    {
        response.result(answer.status);
        response.version(request.version());
        if (answer.is_static()) {
            response.set(http::field::content_type, answer.content_type);
            response.set(http::field::cache_control, answer.cache_control);
            response.set("X-Content-Type-Options", "nosniff");
            response.set("Content-Security-Policy", routes::CSP);
            response.set("X-Frame-Options", "DENY");
        }
        // These come after the fixed headers because set() replaces a field of the same name, so
        // an extra header wins.
        for (const auto& [name, value] : answer.extra_headers)
            response.set(name, value);
        // Needs the version set above: HTTP/1.1 stays open by default, while HTTP/1.0 has to say
        // keep-alive.
        response.keep_alive(request.keep_alive());
    }

    void write(routes::Answer answer, const Request& request)
    {
        bool keep_alive = request.keep_alive();
        // HEAD gets the length of the body GET would send, but no body: a 5000-byte page gives
        // Content-Length 5000 and only headers.
        if (request.method() == http::verb::head && answer.status == 200) {
            auto response = std::make_shared<http::response<http::empty_body>>();
            fill(*response, answer, request);
            response->content_length(answer.body.size());
            send(response, keep_alive);
        } else {
            auto response = std::make_shared<http::response<http::string_body>>();
            fill(*response, answer, request);
            response->body() = std::move(answer.body);
            // Derives Content-Length from the body, so it must follow the assignment.
            response->prepare_payload();
            send(response, keep_alive);
        }
    }

    template<class Response>
    void send(std::shared_ptr<Response> response, bool keep_alive)
    {
        using Serializer = http::serializer<false, typename Response::body_type, http::fields>;
        // The serializer refers to the response without copying it. Both travel from step to step
        // as shared pointers, so they outlive each asynchronous write.
        auto serializer = std::make_shared<Serializer>(*response);
        open_write_window();
        write_some(std::move(response), std::move(serializer), keep_alive);
    }

    // The stream's deadline holds for every step until it is set again: a
    // window ends early only once it has moved its share, so steps of a few
    // bytes never push the deadline back.
    void open_write_window()
    {
        m_window_moved = 0;
        // Also replaces the header deadline left over from the read.
        m_stream.expires_after(m_core->config().write_window);
    }

    // One step of the answer.
    template<class Response, class Serializer>
    void write_some(std::shared_ptr<Response> response, std::shared_ptr<Serializer> serializer, bool keep_alive)
    {
        http::async_write_some(m_stream, *serializer,
            [self = shared_from_this(), response, serializer, keep_alive](beast::error_code ec, size_t moved) mutable {
                // Steps of 10000 and 7000 bytes make 17000, which passes 16384 and opens a new
                // window. The count restarts at 0; the extra 616 bytes are not carried over.
                self->m_window_moved += moved;
                if (self->m_window_moved >= WRITE_WINDOW_BYTES)
                    self->open_write_window();
                if (!ec && !serializer->is_done()) {
                    self->write_some(std::move(response), std::move(serializer), keep_alive);
                    return;
                }
                // Sending is shut down first so the client sees the end of the stream after the
                // last bytes. A failure there is ignored, as the peer may already be gone.
                if (ec || !keep_alive) {
                    beast::error_code ignored;
                    self->m_stream.socket().shutdown(tcp::socket::shutdown_send, ignored);
                    self->m_stream.close();
                    return;
                }
                self->read();
            });
    }

    beast::tcp_stream m_stream;
    beast::flat_buffer m_buffer;
    std::optional<http::request_parser<http::string_body>> m_parser;
    tcp::endpoint m_peer;
    std::shared_ptr<Core> m_core;
    // Optional so that upgrade() can pass it on; otherwise it is released with the session.
    std::optional<ConnGuard> m_guard;
    uint64_t m_subscription { 0 };
    bool m_handed_over { false };
    size_t m_window_moved { 0 };
};

}

void serve_conn(tcp::socket socket, tcp::endpoint peer, std::shared_ptr<Core> core, ConnGuard guard)
{
    // The local pointer goes away on return; from then on the pending operation's handler owns the
    // session.
    auto session = std::make_shared<HttpSession>(std::move(socket), peer, std::move(core), std::move(guard));
    session->run();
}

}
