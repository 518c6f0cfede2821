#pragma once

#include <nlohmann/json.hpp>

#include <condition_variable>
#include <filesystem>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <utility>
#include <vector>

namespace httplib {
class Server;
}

namespace test {

// How a scripted answer misbehaves.
enum class Misbehaviour {
    None,
    StallBeforeHead, // accept the request, send nothing until released
    StallMidBody,    // send the head and half of the body, then wait until released and cut
    CutMidBody,      // send the head and half of the body, then close the connection
    PauseMidBody,    // send the head and half of the body, wait until released, then the rest
};

struct FakeResponse {
    int status { 200 };
    std::string body;
    std::string content_type { "application/json" };
    std::vector<std::pair<std::string, std::string>> headers;
    Misbehaviour misbehaviour { Misbehaviour::None };
    // When set, the Content-Length sent instead of the body's size; the body is
    // sent and the connection closed short of it.
    std::optional<uint64_t> announced_length;
    // Sent in chunked encoding, so the answer announces no length.
    bool chunked { false };
};

struct RecordedRequest {
    std::string method;
    std::string target; // as sent, percent-encoding kept
    std::multimap<std::string, std::string> headers;
    std::string body;

    std::string header(const std::string& name) const;
};

// A stand-in for the songs service and any other HTTP host the tests need (audio
// files, webhooks, release server, probes): a real HTTP server on 127.0.0.1, on a
// free port, answering GET, HEAD and POST with scripted responses by exact
// request target and recording every request it gets. Unscripted targets
// answer 404.
enum class Transport {
    Plain,
    Tls, // https with a certificate of its own for 127.0.0.1 (see trusted_roots)
};

class FakeSongsService {
public:
    explicit FakeSongsService(Transport transport = Transport::Plain);
    ~FakeSongsService();
    FakeSongsService(const FakeSongsService&) = delete;
    FakeSongsService& operator=(const FakeSongsService&) = delete;

    int port() const { return m_port; }
    // "http://127.0.0.1:PORT", or https with Transport::Tls
    std::string base_url() const;
    // With Transport::Tls: the PEM file a client must trust to reach it.
    std::string trusted_roots() const;

    void set(const std::string& target, FakeResponse response);
    void set_json(const std::string& target, const nlohmann::json& body, int status = 200);
    void set_catalogue(const nlohmann::json& songs) { set_json("/public/ruzezes", songs); }

    std::vector<RecordedRequest> requests() const;
    size_t request_count() const;
    void clear_requests();

    // Ends every stall now and every later one at once (stalled answers are cut).
    void release_stalls();
    // Blocks until at least n requests have stalled (so a test knows the
    // exchange is in flight), or the stalls were released.
    void wait_for_stalled(size_t n);

private:
    struct Shared;
    std::shared_ptr<Shared> m_shared;
    std::filesystem::path m_certificate_dir; // Transport::Tls only
    std::unique_ptr<httplib::Server> m_server;
    std::thread m_thread;
    int m_port { 0 };
};

// A catalogue entry as the service sends it.
nlohmann::json catalogue_song(const std::string& id, const std::string& title, const std::string& lyrics,
    const std::string& collection = "Coletânea JUX", const nlohmann::json& number = nullptr,
    const std::string& theme = "-");

}
