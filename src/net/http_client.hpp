#pragma once

#include "util/result.hpp"

#include <chrono>
#include <cstdint>
#include <expected>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

// The back end's shared HTTP client (libcurl). Only http and https addresses are
// fetched, redirects included, so no answer can make the program read a local
// file or talk another protocol.
namespace net {

inline constexpr uint64_t MIB = 1024 * 1024;

enum class Method { Get, Head };

struct Header {
    std::string name;
    std::string value;
};

struct Request {
    Method method { Method::Get };
    std::string url;
    std::vector<Header> headers;
    // Covers the whole exchange, from the start until the body is read.
    std::chrono::milliseconds timeout { std::chrono::seconds(10) };
    // A larger body fails at the body stage and is not read further.
    uint64_t max_body_bytes { 128 * MIB };
};

// Where an exchange failed. Callers pick their texts by the stage.
enum class FailureStage {
    Send,   // no final response head: bad address, refused scheme, name, connection, TLS, time-out before the head
    Status, // a final status outside 200–299; its body is not read
    Body,   // the body could not be read whole (cut, time-out, over the limit, refused by the sink)
};

struct Failure {
    FailureStage stage { FailureStage::Send };
    long status { 0 };   // the final status for FailureStage::Status
    std::string message; // libcurl's description, or the sink's own text
};

template<class T>
using Outcome = std::expected<T, Failure>;

// Receives the final response's body piece by piece; an error stops the
// transfer and becomes the Body failure's message.
using BodySink = std::function<VoidResult(std::string_view chunk)>;

struct ResponseHead {
    long status { 0 };
    std::optional<uint64_t> content_length;
    uint64_t body_bytes { 0 };
};

struct Response {
    long status { 0 };
    std::string body;
};

class HttpClient {
public:
    // A client with a connect time-out. Fails only when libcurl cannot set up
    // its shared caches.
    static Result<HttpClient> build(std::chrono::seconds connect_timeout);
    // A client with libcurl's defaults (no connect time-out of ours).
    static HttpClient build_default();

    HttpClient(HttpClient&&) noexcept;
    HttpClient& operator=(HttpClient&&) noexcept;
    ~HttpClient();

    // Any thread, any number at once. Streams the body of a 2xx answer into sink.
    Outcome<ResponseHead> fetch_to(const Request& request, const BodySink& sink);
    // Any thread. The body of a 2xx answer, whole, in memory.
    Outcome<Response> fetch(const Request& request);

    std::optional<std::chrono::seconds> connect_timeout() const;

private:
    struct Impl;
    explicit HttpClient(std::unique_ptr<Impl> impl);
    std::unique_ptr<Impl> m_impl;
};

// The process-wide client, built on first use with a 10 s connect time-out (the
// default client when that build fails). Any thread.
HttpClient& client();

// "404 Not Found": the code, a blank, and its standard reason phrase.
std::string status_text(long status);

}
