/*
 * Answers HTTP or HTTPS on a loopback port from one catch-all handler, which records the request
 * and then plays back the response scripted for its target. The test's thread scripts routes and
 * reads recordings while server threads answer, so both sides meet in one Shared block under its
 * mutex. Construction returns once the accept loop runs. Destruction releases stalled handlers
 * first, then stops the loop and joins its thread.
 */
#include "support/fake_songs_service.hpp"

#include <httplib.h>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <cstdlib>
#include <atomic>
#include <stdexcept>

namespace test {

namespace {

// Connects to the port and closes at once, so that a blocked accept() returns and the listener
// notices it was told to stop. Failures are ignored because the caller tries again.
void wake_listener(int port)
{
    int fd = ::socket(AF_INET, SOCK_STREAM, 0);
    if (fd < 0)
        return;
    sockaddr_in address {};
    address.sin_family = AF_INET;
    address.sin_port = htons(static_cast<uint16_t>(port));
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    (void)::connect(fd, reinterpret_cast<sockaddr*>(&address), sizeof address);
    ::close(fd);
}

// A key and a self-signed certificate for 127.0.0.1, made by the openssl tool
// in a fresh folder.
std::unique_ptr<httplib::Server> tls_server(std::filesystem::path& dir)
{
    // mkdtemp() writes the chosen name over the X's, so this has to be a writable array.
    char pattern[] = "/tmp/orvalen-tls-XXXXXX";
    if (!::mkdtemp(pattern))
        throw std::runtime_error("fake service: no folder for the certificate");
    // Also marks the fake as TLS: base_url() and the destructor look at whether this path is
    // empty.
    dir = pattern;
    std::string command = "openssl req -x509 -newkey ec -pkeyopt ec_paramgen_curve:prime256v1 -nodes -days 2"
                          " -subj /CN=127.0.0.1 -addext subjectAltName=IP:127.0.0.1 -keyout '"
        + (dir / "key.pem").string() + "' -out '" + (dir / "cert.pem").string() + "' >/dev/null 2>&1";
    if (std::system(command.c_str()) != 0)
        throw std::runtime_error("fake service: openssl made no certificate");
    auto server = std::make_unique<httplib::SSLServer>((dir / "cert.pem").c_str(), (dir / "key.pem").c_str());
    // The constructor does not throw for a certificate or key it cannot load; is_valid() tells.
    if (!server->is_valid())
        throw std::runtime_error("fake service: the certificate was refused");
    return server;
}

}

// The mutex guards routes, requests, released and stalled. listener_done is atomic instead because
// the destructor polls it without the lock.
struct FakeSongsService::Shared {
    mutable std::mutex mutex;
    std::condition_variable changed;
    std::map<std::string, FakeResponse> routes;
    std::vector<RecordedRequest> requests;
    bool released { false };
    // Counts stalls ever entered and never goes down, so two stalls one after the other satisfy
    // wait_for_stalled(2).
    size_t stalled { 0 };
    std::atomic<bool> listener_done { false };

    // Waits until the stalls are released. A safety bound keeps a forgotten
    // release from hanging the test run.
    void stall()
    {
        std::unique_lock lock(mutex);
        ++stalled;
        // Wakes wait_for_stalled(), which shares this condition variable with the stalled
        // handlers; hence notify_all, not notify_one.
        changed.notify_all();
        changed.wait_for(lock, std::chrono::seconds(120), [&] { return released; });
    }
};

std::string RecordedRequest::header(const std::string& name) const
{
    // Names compare byte for byte, so the case must match the recorded one. An absent header and
    // an empty one both give "".
    auto it = headers.find(name);
    return it == headers.end() ? std::string() : it->second;
}

// m_certificate_dir is declared before m_server, so it is already constructed when tls_server()
// assigns to it here. Swapping the two members would break that.
FakeSongsService::FakeSongsService(Transport transport)
    : m_shared(std::make_shared<Shared>())
    , m_server(transport == Transport::Tls ? tls_server(m_certificate_dir) : std::make_unique<httplib::Server>())
{
    auto shared = m_shared;
    auto handler = [shared](const httplib::Request& req, httplib::Response& res) {
        FakeResponse scripted;
        {
            // Held for recording and lookup, and let go before any stall: stall() locks the same
            // mutex, which is not recursive.
            std::lock_guard lock(shared->mutex);
            RecordedRequest record;
            record.method = req.method;
            record.target = req.target;
            record.body = req.body;
            for (const auto& [name, value] : req.headers)
                record.headers.emplace(name, value);
            // Recorded before the route lookup, so requests answered 404 are counted too.
            shared->requests.push_back(std::move(record));
            auto it = shared->routes.find(req.target);
            if (it == shared->routes.end()) {
                res.status = 404;
                res.set_content("not found", "text/plain");
                return;
            }
            // A copy, so set() can replace the route while this answer is still being sent.
            scripted = it->second;
        }
        // After the release this request goes on to its scripted answer, unlike StallMidBody,
        // which is cut.
        if (scripted.misbehaviour == Misbehaviour::StallBeforeHead)
            shared->stall();
        res.status = scripted.status;
        for (const auto& [name, value] : scripted.headers)
            res.set_header(name.c_str(), value);
        // Tested first, so an announced length wins over chunked and over the mid-body
        // misbehaviours. With a 10-byte body and 100 announced, the first call writes 10 bytes and
        // the second, at offset 10, returns false, which ends the connection 90 bytes short.
        if (scripted.announced_length) {
            // The provider runs after this handler has returned, so it shares ownership of the
            // body rather than referring to the local.
            auto body = std::make_shared<std::string>(scripted.body);
            res.set_content_provider(static_cast<size_t>(*scripted.announced_length), scripted.content_type,
                [body](size_t offset, size_t, httplib::DataSink& sink) {
                    if (offset == 0 && !body->empty()) {
                        sink.write(body->data(), body->size());
                        return true;
                    }
                    return false;
                });
            return;
        }
        if (scripted.chunked) {
            auto body = std::make_shared<std::string>(scripted.body);
            res.set_chunked_content_provider(scripted.content_type, [body](size_t offset, httplib::DataSink& sink) {
                if (offset < body->size()) {
                    // A body of 150,000 bytes goes out in pieces of 65,536, 65,536 and 18,928
                    // bytes; the call after that finds nothing left and ends the encoding.
                    size_t piece = std::min<size_t>(body->size() - offset, 64 * 1024);
                    sink.write(body->data() + offset, piece);
                } else {
                    sink.done();
                }
                return true;
            });
            return;
        }
        if (scripted.misbehaviour == Misbehaviour::StallMidBody || scripted.misbehaviour == Misbehaviour::CutMidBody
            || scripted.misbehaviour == Misbehaviour::PauseMidBody) {
            auto body = std::make_shared<std::string>(scripted.body);
            auto how = scripted.misbehaviour;
            // Announces the true size. For a 10-byte body the first call writes 5 bytes; the
            // second, at offset 5, cuts, stalls and cuts, or stalls and writes the other 5.
            res.set_content_provider(body->size(), scripted.content_type,
                [body, how, shared](size_t offset, size_t, httplib::DataSink& sink) {
                    if (offset == 0) {
                        sink.write(body->data(), body->size() / 2);
                        return true;
                    }
                    if (how != Misbehaviour::CutMidBody)
                        shared->stall();
                    if (how == Misbehaviour::PauseMidBody) {
                        sink.write(body->data() + offset, body->size() - offset);
                        return true;
                    }
                    return false; // closes the connection short of the announced length
                });
            return;
        }
        res.set_content(scripted.body, scripted.content_type.c_str());
    };
    // HEAD requests reach the GET handler too (the server drops the body).
    m_server->Get(".*", handler);
    m_server->Post(".*", handler);
    // One request per connection: an idle kept-alive connection of a client
    // that outlives the fake would hold its stop() for the read time-out.
    m_server->set_keep_alive_max_count(1);
    // Bound on the constructing thread, so the port is known before the listener starts.
    m_port = m_server->bind_to_any_port("127.0.0.1");
    if (m_port <= 0)
        throw std::runtime_error("fake songs service: no free port on 127.0.0.1");
    m_thread = std::thread([this, shared] {
        m_server->listen_after_bind();
        // Set once listen_after_bind() has returned; it ends the destructor's retry loop.
        shared->listener_done = true;
    });
    // stop() only works once the accept loop runs.
    while (!m_server->is_running())
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
}

FakeSongsService::~FakeSongsService()
{
    // listen_after_bind() joins its workers before it returns, so a handler still in stall() would
    // hold up the join below.
    release_stalls();
    // A stop() that races the start of the accept loop can be lost, leaving the
    // listener blocked in accept(): repeat it and wake accept() with a connection
    // until the loop has really ended.
    for (int attempt = 0; attempt < 1000 && !m_shared->listener_done; ++attempt) {
        m_server->stop();
        wake_listener(m_port);
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    if (m_thread.joinable())
        m_thread.join();
    if (!m_certificate_dir.empty()) {
        // The error_code overload keeps a failed removal from throwing out of the destructor.
        std::error_code ignored;
        std::filesystem::remove_all(m_certificate_dir, ignored);
    }
}

std::string FakeSongsService::base_url() const
{
    return (m_certificate_dir.empty() ? "http://127.0.0.1:" : "https://127.0.0.1:") + std::to_string(m_port);
}

std::string FakeSongsService::trusted_roots() const
{
    // The certificate is self-signed, so the file the server presents is also the root a client
    // checks it against.
    return (m_certificate_dir / "cert.pem").string();
}

void FakeSongsService::set(const std::string& target, FakeResponse response)
{
    std::lock_guard lock(m_shared->mutex);
    // Replaces an earlier script for the same target, so a test can change the answer between two
    // requests.
    m_shared->routes[target] = std::move(response);
}

void FakeSongsService::set_json(const std::string& target, const nlohmann::json& body, int status)
{
    // The content type stays at the default of FakeResponse, application/json. No lock is taken
    // here because set() takes it.
    FakeResponse response;
    response.status = status;
    response.body = body.dump();
    set(target, std::move(response));
}

std::vector<RecordedRequest> FakeSongsService::requests() const
{
    std::lock_guard lock(m_shared->mutex);
    // Returns a copy made under the lock, which later requests do not change.
    return m_shared->requests;
}

size_t FakeSongsService::request_count() const
{
    std::lock_guard lock(m_shared->mutex);
    return m_shared->requests.size();
}

void FakeSongsService::clear_requests()
{
    std::lock_guard lock(m_shared->mutex);
    // Routes and the count of stalls stay as they are.
    m_shared->requests.clear();
}

void FakeSongsService::release_stalls()
{
    std::lock_guard lock(m_shared->mutex);
    m_shared->released = true;
    m_shared->changed.notify_all();
}

void FakeSongsService::wait_for_stalled(size_t n)
{
    std::unique_lock lock(m_shared->mutex);
    // The condition is checked before sleeping, so a stall entered before this call is not missed.
    m_shared->changed.wait(lock, [&] { return m_shared->stalled >= n || m_shared->released; });
}

nlohmann::json catalogue_song(const std::string& id, const std::string& title, const std::string& lyrics,
    const std::string& collection, const nlohmann::json& number, const std::string& theme)
{
    nlohmann::json song = nlohmann::json::object();
    song["id"] = id;
    // Taken as JSON, so a test can pass null, a number or a string.
    song["number"] = number;
    song["title"] = title;
    song["lyrics"] = lyrics;
    song["collection_name"] = collection;
    song["theme_name"] = theme;
    // Present with a null value rather than left out.
    song["audio_url"] = nullptr;
    song["subtitle"] = nullptr;
    return song;
}

}
