/*
 * Carries one phone's WebSocket connection from the upgrade to the closed socket, as a chain of
 * callbacks on the stream's executor that keep the session alive through shared_from_this. Control
 * passes from start() through the hello and handshake() to register_device(), whose welcome frame
 * must be written before start_loop() begins to read. Requests are forwarded through the core or
 * run as blocking library calls, and their results are posted back to the executor before they
 * touch the session. Replies, snapshots and pings then leave through pump(), which keeps one write
 * in flight. What the login registered and counted is undone in end().
 */
#include "remote/ws_session.hpp"

#include "remote/log.hpp"
#include "remote/protocol.hpp"

#include <boost/asio/post.hpp>
#include <boost/asio/steady_timer.hpp>
#include <boost/beast/core.hpp>
#include <boost/beast/websocket.hpp>

#include <deque>
#include <limits>

namespace remote::server {

namespace asio = boost::asio;
namespace beast = boost::beast;
namespace http = beast::http;
namespace websocket = beast::websocket;
using protocol::Json;
using protocol::Status;
using Clock = std::chrono::steady_clock;

namespace {

constexpr size_t MESSAGE_LIMIT = 16384;
constexpr std::chrono::seconds HELLO_WAIT { 10 };
// Bounds m_out alone. Replies that hold a request slot can wait beyond it in m_waiting, so at most
// 64 queued and 16 waiting frames exist at once.
constexpr size_t OUTBOUND_LIMIT = 64;
constexpr size_t REQUEST_SLOTS = 16;
constexpr std::chrono::milliseconds SNAPSHOT_DELAY { 50 };
constexpr size_t CLIENT_ID_LIMIT = 64;
// A phone that stops reading should block the next write soon, so the send
// time-out drops it within seconds instead of after the kernel has buffered
// megabytes of snapshots for it. A whole snapshot frame still fits.
constexpr int SEND_BUFFER_BYTES = 64 * 1024;

// Withdraws a pending acknowledgement however its wait ends, also when the
// wait is dropped unfinished.
struct AckGuard {
    std::shared_ptr<Core> core;
    uint64_t number;
    ~AckGuard() { core->acks().forget(number); }
};

// Pending handlers own the session through their self copies; it is destroyed once the last of
// them is gone. State is touched only on the stream's executor, so it has no mutex, and code that
// may run elsewhere must post first.
class WsSession : public std::enable_shared_from_this<WsSession> {
public:
    WsSession(beast::tcp_stream stream, std::shared_ptr<Core> core, IpAddress peer, std::optional<ConnGuard> guard)
        : m_ws(std::move(stream))
        , m_core(std::move(core))
        , m_peer(peer)
        , m_guard(std::move(guard))
        , m_hello_timer(m_ws.get_executor())
        , m_write_timer(m_ws.get_executor())
        , m_ping_timer(m_ws.get_executor())
        , m_snapshot_timer(m_ws.get_executor())
        , m_close_timer(m_ws.get_executor())
    {
    }

    // Covers a session destroyed without passing through end(). After end() it does nothing,
    // because the subscription numbers are zero by then.
    ~WsSession() { unsubscribe_all(); }

    void start(http::request<http::string_body> request)
    {
        // Taken before the login, so that a kick arriving while the phone is still saying hello
        // makes handshake() refuse it.
        m_kick_seen = m_core->kick_generation();
        if (m_guard) {
            // Until its login ends the connection may be closed for a
            // newcomer; once logged in it holds no guard and never is.
            std::weak_ptr<WsSession> weak = weak_from_this();
            auto executor = m_ws.get_executor();
            m_guard->on_evict([weak, executor] {
                // The guard is tested again inside the posted handler: a login may end between the
                // eviction and this turn of the executor, and the reset guard then spares the
                // connection.
                asio::post(executor, [weak] {
                    if (auto self = weak.lock(); self && self->m_guard)
                        self->close_socket();
                });
            });
        }
        if (m_core->shutdown_signal().fired())
            return;
        m_ws.read_message_max(MESSAGE_LIMIT);
        beast::error_code ignored;
        beast::get_lowest_layer(m_ws).socket().set_option(asio::socket_base::send_buffer_size(SEND_BUFFER_BYTES), ignored);
        // Beast's own timer covers only the handshake here. Idle detection and pings are switched
        // off because arm_ping() does both, with pings queued behind the session's other writes.
        websocket::stream_base::timeout timeouts {};
        timeouts.handshake_timeout = m_core->config().header_timeout;
        timeouts.idle_timeout = websocket::stream_base::none();
        timeouts.keep_alive_pings = false;
        m_ws.set_option(timeouts);
        // The handshake answer names no server library.
        m_ws.set_option(websocket::stream_base::decorator(
            [](websocket::response_type& response) { response.set(http::field::server, ""); }));
        // Pongs and other control frames count as signs of life. Beast calls this from within a
        // read, so it works only while one is pending. The bare this is enough, since the stream
        // holding the callback is a member of the session.
        m_ws.control_callback([this](websocket::frame_type, beast::string_view) { m_last_received = Clock::now(); });
        m_ws.async_accept(request, beast::bind_front_handler(&WsSession::on_accept, shared_from_this()));
    }

private:
    // Moves forward only: Hello to Loop after a login, or to Closing from either. Cancelling a
    // timer or a read cannot recall a completion that is already queued, so handlers test the
    // phase before they act. Loop starts while the welcome frame is still being written.
    enum class Phase { Hello, Loop, Closing };

    // --- hello and login ---

    void on_accept(beast::error_code ec)
    {
        // Without a finished upgrade there is no WebSocket to carry an error frame, so the socket
        // is closed directly.
        if (ec) {
            close_socket();
            return;
        }
        m_hello_timer.expires_after(HELLO_WAIT);
        m_hello_timer.async_wait([self = shared_from_this()](beast::error_code ec) {
            if (ec || self->m_phase != Phase::Hello)
                return;
            // The read of the hello stays pending: the error frame and the
            // close go out beside it, and the read ends with the close.
            // Cancelling the socket instead would leave the stream failed and
            // the phone without the reason, reconnecting in a loop.
            self->reject("protocol");
        });
        m_ws.async_read(m_buffer, beast::bind_front_handler(&WsSession::on_hello, shared_from_this()));
    }

    void on_hello(beast::error_code ec, size_t)
    {
        m_hello_timer.cancel();
        // The hello timer got here first and has sent its rejection; this read was merely ended by
        // the close.
        if (m_phase != Phase::Hello)
            return;
        if (ec || !m_ws.got_text()) {
            reject("protocol");
            return;
        }
        auto parsed = protocol::parse_client(beast::buffers_to_string(m_buffer.data()));
        m_buffer.consume(m_buffer.size());
        auto* hello = std::get_if<protocol::Hello>(&parsed);
        // A first message of another type is refused just like a wrong protocol number. The client
        // id must have 1 to 64 bytes, so one of 65 is rejected.
        if (!hello || hello->protocol != 1 || hello->client_id.empty() || hello->client_id.size() > CLIENT_ID_LIMIT) {
            reject("protocol");
            return;
        }
        handshake(std::move(*hello));
    }

    // Checks the throttle before the credentials, so a blocked address never reaches login(). The
    // steps after it run in order of commitment: token, device count, then registration; a refusal
    // at the count has to take back a token issued just before.
    void handshake(protocol::Hello hello)
    {
        auto now = Clock::now();
        if (m_core->throttle().is_blocked(m_peer, now)) {
            reject("throttled");
            return;
        }
        auto token = m_core->sessions().login(hello);
        // A shutdown or kick since start() overrules a token that login() has just granted.
        bool stale = m_core->shutdown_signal().fired() || m_core->kick_generation() != m_kick_seen;
        if (!token || stale) {
            // Only a hello with a key or a code counts as a pairing attempt; one that failed with
            // a token alone cannot lead to a new pairing code through the pairing count.
            bool pairing = hello.key.has_value() || hello.code.has_value();
            if (m_core->throttle().record_failure(m_peer, now, pairing))
                m_core->rotate_code();
            log("auth failed");
            reject("bad_credentials");
            return;
        }
        if (!m_core->try_count_device()) {
            // Revokes only a token this login created. A returning phone whose own token was
            // accepted keeps it and can try again when a place is free.
            if (!(hello.token && *hello.token == *token))
                m_core->sessions().revoke(*token);
            reject("too_many_devices");
            return;
        }
        log("device authenticated");
        m_counted = true;
        m_client_id = std::move(hello.client_id);
        m_token = std::move(*token);
        // Must exist before register_device(), which hands it to the core and subscribes to it.
        m_cancel = std::make_shared<CancelSignal>();
        // The login has ended: the connection no longer counts against the
        // limits of connections still logging in.
        m_guard.reset();
        register_device();
    }

    void register_device()
    {
        // The version is noted before the subscriptions are made. A snapshot published in between
        // wakes nobody, but check_signals() in start_loop() compares versions and finds it.
        auto snapshot = m_core->snapshot();
        m_snapshot_seen = snapshot ? snapshot->version : 0;
        auto welcome = snapshot ? protocol::welcome_frame(m_token, snapshot->version, snapshot->data_text)
                                : protocol::welcome_frame(m_token, std::nullopt, {});
        m_device_id = m_core->register_device(m_peer, m_token, m_cancel);
        m_registered = true;
        // The token may have been revoked after the login but before the registration made this
        // session's cancel signal reachable. Looking again afterwards closes that gap;
        // start_loop() then sees the fired signal and ends the session.
        if (!m_core->sessions().has_token(m_token))
            m_cancel->fire();
        if (m_core->config().host)
            m_core->config().host->emit_devices(m_core->device_count());
        subscribe_all();
        m_phase = Phase::Loop;
        auto text = std::make_shared<const std::string>(std::move(welcome));
        // Claims the writer for the welcome. A snapshot that falls due meanwhile stays in
        // m_snapshot_due, since pump() returns at once, and is sent after start_loop() calls
        // pump() again.
        m_writing = true;
        arm_write_timer();
        m_ws.text(true);
        m_ws.async_write(asio::buffer(*text), [self = shared_from_this(), text](beast::error_code ec, size_t) {
            self->m_write_timer.cancel();
            self->m_writing = false;
            if (ec) {
                self->end();
                return;
            }
            self->start_loop();
        });
    }

    void reject(std::string_view reason)
    {
        // Leaving Hello first makes the hello timer and a pending read harmless when they
        // complete. The socket closes only after the error frame and the close handshake, or when
        // a timer gives up on them.
        m_phase = Phase::Closing;
        auto text = std::make_shared<const std::string>(protocol::error_frame(reason));
        arm_write_timer();
        m_ws.text(true);
        m_ws.async_write(asio::buffer(*text), [self = shared_from_this(), text](beast::error_code, size_t) {
            self->m_write_timer.cancel();
            self->send_close([self] { self->close_socket(); });
        });
    }

    // --- the loop ---

    void subscribe_all()
    {
        // The signals keep these callbacks, and the session itself holds the cancel signal, so a
        // strong pointer would keep a session alive through its own subscription. Posting also
        // means that a signal fired from inside a session method never tears the session down
        // beneath that method.
        std::weak_ptr<WsSession> weak = weak_from_this();
        auto executor = m_ws.get_executor();
        auto wake = [weak, executor] {
            asio::post(executor, [weak] {
                if (auto self = weak.lock())
                    self->check_signals();
            });
        };
        m_shutdown_sub = m_core->shutdown_signal().subscribe(wake);
        m_kick_sub = m_core->kicked().subscribe(wake);
        m_snapshot_sub = m_core->snapshot_changed().subscribe(wake);
        m_cancel_sub = m_cancel->subscribe(wake);
    }

    // Swapping each number for zero makes a second call harmless, as happens when the destructor
    // follows end().
    void unsubscribe_all()
    {
        if (m_shutdown_sub)
            m_core->shutdown_signal().unsubscribe(std::exchange(m_shutdown_sub, 0));
        if (m_kick_sub)
            m_core->kicked().unsubscribe(std::exchange(m_kick_sub, 0));
        if (m_snapshot_sub)
            m_core->snapshot_changed().unsubscribe(std::exchange(m_snapshot_sub, 0));
        if (m_cancel && m_cancel_sub)
            m_cancel->unsubscribe(std::exchange(m_cancel_sub, 0));
    }

    void start_loop()
    {
        // A signal may have ended the session while the welcome was being written.
        if (m_phase != Phase::Loop)
            return;
        // Starts the idle count here, so the time spent on the login is not held against the
        // phone.
        m_last_received = Clock::now();
        arm_ping();
        read();
        check_signals();
        pump();
    }

    // The four subscriptions share this one handler. It reads the current state instead of being
    // told what changed, so merged, late or needless wakes do no harm.
    void check_signals()
    {
        if (m_phase != Phase::Loop)
            return;
        if (m_core->shutdown_signal().fired() || m_core->kick_generation() != m_kick_seen || m_cancel->fired()) {
            end();
            return;
        }
        auto snapshot = m_core->snapshot();
        uint64_t version = snapshot ? snapshot->version : 0;
        // A session that has never seen a snapshot, with version 0, keeps waiting for the first
        // one instead of ending.
        if (!snapshot && m_snapshot_seen != 0) {
            // The server dropped its snapshot: it is stopping.
            end();
            return;
        }
        // The first change starts the delay and later ones do not extend it. Changes at 0, 20 and
        // 40 ms give one frame at about 50 ms with the newest state, and a steady stream of
        // changes cannot postpone it for ever.
        if (version != m_snapshot_seen && !m_snapshot_deadline) {
            m_snapshot_deadline = true;
            m_snapshot_timer.expires_after(SNAPSHOT_DELAY);
            m_snapshot_timer.async_wait([self = shared_from_this()](beast::error_code ec) {
                if (!ec)
                    self->on_snapshot_deadline();
            });
        }
    }

    void on_snapshot_deadline()
    {
        m_snapshot_deadline = false;
        if (m_phase != Phase::Loop)
            return;
        auto snapshot = m_core->snapshot();
        if (!snapshot)
            return;
        m_snapshot_seen = snapshot->version;
        // Replaces a snapshot that is still unsent, so a slow phone skips versions instead of
        // collecting them.
        m_snapshot_due = std::move(snapshot);
        pump();
    }

    void arm_ping()
    {
        m_ping_timer.expires_after(m_core->config().ping_interval);
        m_ping_timer.async_wait([self = shared_from_this()](beast::error_code ec) {
            if (ec || self->m_phase != Phase::Loop)
                return;
            // Tested once per ping interval, so a silent phone is dropped up to one interval after
            // its idle time-out has passed.
            if (Clock::now() - self->m_last_received > self->m_core->config().idle_timeout) {
                self->end();
                return;
            }
            // A flag and not a queued frame: while a write is stuck, several due pings merge into
            // one.
            self->m_ping_due = true;
            self->pump();
            self->arm_ping();
        });
    }

    void read()
    {
        m_ws.async_read(m_buffer, beast::bind_front_handler(&WsSession::on_read, shared_from_this()));
    }

    void on_read(beast::error_code ec, size_t)
    {
        if (m_phase != Phase::Loop)
            return;
        m_last_received = Clock::now();
        // Close, a read error, an over-long message (the stream refuses more
        // than MESSAGE_LIMIT bytes) or a binary message end the session.
        if (ec || !m_ws.got_text()) {
            end();
            return;
        }
        auto text = beast::buffers_to_string(m_buffer.data());
        m_buffer.consume(m_buffer.size());
        // The next read starts only after this message has been handled, so m_buffer has one user
        // and messages are taken in order. During a song lookup the chain stops here and on_song()
        // takes it up again.
        if (handle_text(text) && m_phase == Phase::Loop && !m_reading_paused)
            read();
    }

    // False when the session must end or reading waits for a lookup.
    bool handle_text(const std::string& text)
    {
        auto parsed = protocol::parse_client(text);
        if (auto* fail = std::get_if<protocol::ParseFail>(&parsed)) {
            // Without an id there is no request to answer, so the session ends. With one, the
            // phone gets an error, the session goes on and no slot is used.
            if (!fail->id) {
                end();
                return false;
            }
            immediate(protocol::reply(*fail->id, Status::Error, std::nullopt, fail->message));
            return true;
        }
        if (std::holds_alternative<protocol::Hello>(parsed)) {
            end();
            return false;
        }
        if (auto* cmd = std::get_if<protocol::Cmd>(&parsed)) {
            on_cmd(std::move(*cmd));
            return true;
        }
        if (auto* read = std::get_if<protocol::Read>(&parsed)) {
            if (!permit(read->id))
                return true;
            auto [number, receiver] = m_core->forward(m_client_id, "read", read->what, std::move(read->args));
            await_ack(read->id, read->what, number, std::move(receiver));
            return true;
        }
        // The other message types were handled above; std::get would throw on any alternative but
        // Search.
        auto& search = std::get<protocol::Search>(parsed);
        if (permit(search.id))
            search_reply(search.id, std::move(search.q));
        return true;
    }

    void on_cmd(protocol::Cmd cmd)
    {
        // A resent command is answered Ok without being forwarded again. This comes before
        // permit(), so a duplicate gets its answer even when all slots are taken.
        if (m_core->seq().is_seen(m_token, cmd.seq)) {
            immediate(protocol::reply(cmd.id, Status::Ok, Json { { "duplicate", true } }));
            return;
        }
        if (!permit(cmd.id))
            return;
        if (cmd.cmd == "projectSong") {
            attach_song(std::move(cmd));
            return;
        }
        relay_cmd(std::move(cmd));
    }

    void relay_cmd(protocol::Cmd cmd)
    {
        auto [number, receiver] = m_core->forward(m_client_id, "cmd", cmd.cmd, std::move(cmd.args));
        // Recorded only once forwarded. A command turned away as busy, or whose song lookup
        // failed, stays unseen and can be sent again under the same number.
        m_core->seq().record(m_token, cmd.seq);
        await_ack(cmd.id, cmd.cmd, number, std::move(receiver));
    }

    // Looks the song up off the network threads; the session reads no further
    // frame until the lookup has finished.
    void attach_song(protocol::Cmd cmd)
    {
        uint64_t id = cmd.args.value("songId", uint64_t { 0 });
        // The library takes a signed id. 9223372036854775808, one above the int64_t maximum, would
        // turn negative in the cast, so it is reported as not found.
        if (id > static_cast<uint64_t>(std::numeric_limits<int64_t>::max())) {
            fail_song(cmd.id, "song_not_found");
            return;
        }
        auto library = m_core->config().library;
        auto& blocking = m_core->config().blocking;
        if (!library || !blocking) {
            log("blocking task failed: no library");
            fail_song(cmd.id, "internal");
            return;
        }
        // Holds back later frames, so commands from this phone stay in order and a repeat of this
        // one is not tested before its number is recorded.
        m_reading_paused = true;
        auto executor = m_ws.get_executor();
        blocking([self = shared_from_this(), library, executor, cmd = std::move(cmd), id]() mutable {
            std::optional<Result<std::optional<Json>>> found;
            std::string failure;
            try {
                found = library->song(static_cast<int64_t>(id));
            } catch (const std::exception& e) {
                failure = e.what();
            }
            // The lookup may finish on another thread; the command and its result travel back
            // together, and the session is touched only after the post.
            asio::post(executor, [self, cmd = std::move(cmd), found = std::move(found), failure]() mutable {
                self->on_song(std::move(cmd), std::move(found), failure);
            });
        });
    }

    void on_song(protocol::Cmd cmd, std::optional<Result<std::optional<Json>>> found, const std::string& failure)
    {
        m_reading_paused = false;
        if (m_phase != Phase::Loop) {
            // The command's slot would otherwise have come back through the reply, which is no
            // longer sent.
            release_slot();
            return;
        }
        // Three layers are told apart: an empty outer optional means the lookup threw, a false
        // Result means it reported an error, and an empty inner optional means there is no such
        // song.
        if (!found) {
            log("blocking task failed: " + printable(failure));
            fail_song(cmd.id, "internal");
        } else if (!*found) {
            log("song lookup failed: " + printable(found->error()));
            fail_song(cmd.id, "song_lookup_failed");
        } else if (!**found) {
            fail_song(cmd.id, "song_not_found");
        } else {
            cmd.args["song"] = std::move(***found);
            relay_cmd(std::move(cmd));
        }
        if (m_phase == Phase::Loop)
            read();
    }

    void fail_song(uint64_t id, const char* message)
    {
        immediate(protocol::reply(id, Status::Error, std::nullopt, std::string(message)));
        release_slot();
    }

    // --- replies ---

    bool permit(uint64_t id)
    {
        if (m_slots_used >= REQUEST_SLOTS) {
            immediate(protocol::reply(id, Status::Busy));
            return false;
        }
        ++m_slots_used;
        return true;
    }

    void release_slot()
    {
        if (m_slots_used > 0)
            --m_slots_used;
    }

    // Queues without waiting; a phone that lets 64 frames pile up is dropped.
    void immediate(std::string frame)
    {
        // Firing the cancel signal instead of calling end() lets the caller finish first; the wake
        // posts check_signals(), which then ends the session.
        if (m_phase != Phase::Loop || m_out.size() >= OUTBOUND_LIMIT) {
            log(std::string("outbound queue unavailable (")
                + (m_phase != Phase::Loop ? "channel closed" : "no available capacity") + "); dropping client");
            if (m_cancel)
                m_cancel->fire();
            return;
        }
        m_out.push_back(std::make_shared<const std::string>(std::move(frame)));
        pump();
    }

    // A reply task's frame: waits for room instead of dropping the phone. The
    // slot is given back once the frame is queued or discarded.
    void deliver(std::string frame)
    {
        if (m_phase != Phase::Loop) {
            log("reply dropped: connection closed");
            if (m_cancel)
                m_cancel->fire();
            release_slot();
            return;
        }
        // A waiting frame keeps its slot until pump() moves it on. That bounds m_waiting by the
        // number of slots and makes a phone that does not read run into busy answers.
        if (m_out.size() >= OUTBOUND_LIMIT) {
            m_waiting.push_back(std::make_shared<const std::string>(std::move(frame)));
            return;
        }
        m_out.push_back(std::make_shared<const std::string>(std::move(frame)));
        release_slot();
        pump();
    }

    // Three outcomes race: an acknowledgement, a cancelled receiver and the time-out. The first to
    // reach finish sets the shared flag and later ones return, so the request gets one reply and
    // gives its slot back once.
    void await_ack(uint64_t request_id, std::string name, uint64_t number, AckReceiver receiver)
    {
        // Built in place: a temporary guard would withdraw the number at once.
        std::shared_ptr<AckGuard> guard(new AckGuard { m_core, number });
        auto timer = std::make_shared<asio::steady_timer>(m_ws.get_executor(), m_core->config().ack_timeout);
        auto done = std::make_shared<bool>(false);
        auto started = Clock::now();
        auto finish = [self = shared_from_this(), guard, timer, done, started, request_id, name, number](
                          protocol::Ack ack) {
            if (*done)
                return;
            *done = true;
            timer->cancel();
            auto ms = std::chrono::duration_cast<std::chrono::milliseconds>(Clock::now() - started).count();
            log("ack " + printable(name) + " cmd_id=" + std::to_string(number)
                + " status=" + std::string(protocol::log_name(ack.status)) + " ms=" + std::to_string(ms));
            self->m_core->acks().forget(number);
            self->deliver(protocol::reply(request_id, ack.status, ack.data, ack.message));
        };
        auto executor = m_ws.get_executor();
        receiver.on_result([executor, finish](std::optional<Json> value) {
            // Posting keeps the flag, the timer and the session on one executor, whichever thread
            // delivers the value.
            asio::post(executor, [finish, value = std::move(value)]() mutable {
                if (value)
                    finish(protocol::parse_ack(*value));
                else
                    finish(protocol::Ack { Status::Error, std::nullopt, std::string("cancelled") });
            });
        });
        timer->async_wait([finish, receiver](beast::error_code ec) mutable {
            if (ec)
                return;
            receiver.abandon();
            finish(protocol::Ack { Status::DesktopUnresponsive, std::nullopt, std::nullopt });
        });
    }

    void search_reply(uint64_t request_id, std::string q)
    {
        auto library = m_core->config().library;
        auto& blocking = m_core->config().blocking;
        if (!library || !blocking) {
            log("blocking task failed: no library");
            // Uses deliver() and not immediate(), because the search already holds a slot that has
            // to be given back.
            deliver(protocol::reply(request_id, Status::Error, std::nullopt, std::string("internal")));
            return;
        }
        auto executor = m_ws.get_executor();
        // Touches no session state while it runs. Each outcome, an exception included, becomes a
        // frame, so the slot always finds its way back through deliver().
        blocking([self = shared_from_this(), library, executor, request_id, q = std::move(q)] {
            std::string frame;
            try {
                auto result = library->search(q);
                if (result) {
                    frame = protocol::reply(request_id, Status::Ok, std::move(*result));
                } else {
                    log("search failed: " + printable(result.error()));
                    frame = protocol::reply(request_id, Status::Error, std::nullopt, std::string("search_failed"));
                }
            } catch (const std::exception& e) {
                log("blocking task failed: " + printable(e.what()));
                frame = protocol::reply(request_id, Status::Error, std::nullopt, std::string("internal"));
            }
            asio::post(executor, [self, frame = std::move(frame)]() mutable { self->deliver(std::move(frame)); });
        });
    }

    // --- writing: one write in flight, each within the send time-out ---

    void arm_write_timer()
    {
        m_write_timer.expires_after(m_core->config().send_timeout);
        m_write_timer.async_wait([self = shared_from_this()](beast::error_code ec) {
            if (ec)
                return;
            // The phone does not take its frames: give up on the socket.
            self->close_socket();
        });
    }

    // Called whenever something may have become sendable and after each finished write. It sends
    // one item and returns, in the order ping, queued replies, snapshot, so replies are not held
    // up behind large snapshots.
    void pump()
    {
        if (m_writing || m_phase != Phase::Loop)
            return;
        if (m_ping_due) {
            m_ping_due = false;
            m_writing = true;
            arm_write_timer();
            m_ws.async_ping({}, [self = shared_from_this()](beast::error_code ec) { self->on_write(ec); });
            return;
        }
        std::shared_ptr<const std::string> text;
        if (!m_out.empty()) {
            text = std::move(m_out.front());
            m_out.pop_front();
            // Refills the place just freed, so m_out stays at 64 while anything waits. A newer
            // reply therefore finds it full and cannot overtake the waiting ones.
            if (!m_waiting.empty()) {
                m_out.push_back(std::move(m_waiting.front()));
                m_waiting.pop_front();
                release_slot();
            }
        } else if (m_snapshot_due) {
            auto snapshot = std::move(m_snapshot_due);
            m_snapshot_due.reset();
            // Shares ownership of the whole snapshot while pointing at its frame, so the text is
            // sent without a copy and lives until the write completes.
            text = std::shared_ptr<const std::string>(snapshot, &snapshot->frame);
        } else {
            return;
        }
        m_writing = true;
        arm_write_timer();
        m_ws.text(true);
        m_ws.async_write(asio::buffer(*text),
            [self = shared_from_this(), text](beast::error_code ec, size_t) { self->on_write(ec); });
    }

    void on_write(beast::error_code ec)
    {
        m_write_timer.cancel();
        m_writing = false;
        if (ec) {
            end();
            return;
        }
        pump();
    }

    // --- teardown ---

    void end()
    {
        // Several paths can report the same failure; only the first one in Loop undoes the
        // registration and the count.
        if (m_phase != Phase::Loop)
            return;
        m_phase = Phase::Closing;
        m_ping_timer.cancel();
        m_snapshot_timer.cancel();
        unsubscribe_all();
        m_out.clear();
        // Waiting frames still own their slots and are discarded here. The min keeps the unsigned
        // counter from wrapping below zero.
        m_slots_used -= std::min(m_slots_used, m_waiting.size());
        m_waiting.clear();
        m_snapshot_due.reset();
        if (m_registered) {
            m_core->unregister_device(m_device_id);
            m_registered = false;
        }
        if (m_counted) {
            auto count = m_core->uncount_device();
            m_counted = false;
            if (m_core->config().host)
                m_core->config().host->emit_devices(count);
        }
        auto finish = [self = shared_from_this()] {
            self->close_socket();
            log("device disconnected");
        };
        if (m_writing) {
            // A write is stuck or in flight; the socket goes at once.
            finish();
            return;
        }
        send_close(finish);
    }

    template<class Then>
    void send_close(Then then)
    {
        // The close handshake and its time-out can both complete, and the shared flag lets only
        // the first run the continuation. Without the timer, a phone that never answers the close
        // frame would keep the session open.
        auto called = std::make_shared<bool>(false);
        auto once = [called, then]() {
            if (!*called) {
                *called = true;
                then();
            }
        };
        m_close_timer.expires_after(m_core->config().send_timeout);
        m_close_timer.async_wait([once](beast::error_code ec) {
            if (!ec)
                once();
        });
        m_ws.async_close(websocket::close_reason {}, [self = shared_from_this(), once](beast::error_code) {
            self->m_close_timer.cancel();
            once();
        });
    }

    // May be called repeatedly and in any phase. Pending reads and writes complete with an error
    // afterwards, and a connection still logging in gives its limiter place back.
    void close_socket()
    {
        m_hello_timer.cancel();
        m_write_timer.cancel();
        m_ping_timer.cancel();
        m_snapshot_timer.cancel();
        beast::error_code ignored;
        beast::get_lowest_layer(m_ws).socket().shutdown(asio::ip::tcp::socket::shutdown_both, ignored);
        beast::get_lowest_layer(m_ws).close();
        m_guard.reset();
    }

    // Declared first because the timers below are built from its executor, and members are
    // initialised in declaration order.
    websocket::stream<beast::tcp_stream> m_ws;
    std::shared_ptr<Core> m_core;
    IpAddress m_peer;
    std::optional<ConnGuard> m_guard;
    beast::flat_buffer m_buffer;

    asio::steady_timer m_hello_timer;
    asio::steady_timer m_write_timer;
    asio::steady_timer m_ping_timer;
    asio::steady_timer m_snapshot_timer;
    asio::steady_timer m_close_timer;

    Phase m_phase { Phase::Hello };
    uint64_t m_kick_seen { 0 };
    bool m_counted { false };
    bool m_registered { false };
    uint64_t m_device_id { 0 };
    std::string m_client_id;
    std::string m_token;
    std::shared_ptr<CancelSignal> m_cancel;

    // Zero means not subscribed, which unsubscribe_all() relies on.
    uint64_t m_shutdown_sub { 0 };
    uint64_t m_kick_sub { 0 };
    uint64_t m_snapshot_sub { 0 };
    uint64_t m_cancel_sub { 0 };

    Clock::time_point m_last_received {};
    uint64_t m_snapshot_seen { 0 };
    bool m_snapshot_deadline { false };
    std::shared_ptr<const Snapshot> m_snapshot_due;
    bool m_ping_due { false };
    bool m_reading_paused { false };

    bool m_writing { false };
    std::deque<std::shared_ptr<const std::string>> m_out;
    std::deque<std::shared_ptr<const std::string>> m_waiting;
    size_t m_slots_used { 0 };
};

}

void run_socket(beast::tcp_stream stream, http::request<http::string_body> request, std::shared_ptr<Core> core,
    IpAddress peer, std::optional<ConnGuard> guard)
{
    // Must be a shared_ptr before start() runs, which calls shared_from_this(). This local is the
    // only owner until the first asynchronous operation; if start() returns early because of a
    // shutdown, the session and its socket go away here.
    auto session = std::make_shared<WsSession>(std::move(stream), std::move(core), peer, std::move(guard));
    session->start(std::move(request));
}

}
