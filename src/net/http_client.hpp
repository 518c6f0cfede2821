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

enum class Method { Get, Head, Post };

struct Header {
    std::string name;
    std::string value;
};

// A transfer slower than `bytes_per_second` for `duration` is abandoned.
struct LowSpeedLimit {
    uint64_t bytes_per_second { 1 };
    std::chrono::seconds duration { 60 };
};

// Where a redirect may lead.
enum class RedirectScope {
    AnyWebScheme, // http or https, whatever the start
    NoDowngrade,  // from an https address https only; from http, either
};

struct Request {
    Method method { Method::Get };
    std::string url;
    std::vector<Header> headers;
    // The request body of a POST, sent as it is (give its Content-Type in headers).
    std::string body;
    // Covers the whole exchange, from the start until the body is read; none:
    // the exchange may take as long as it keeps moving.
    std::optional<std::chrono::milliseconds> timeout { std::chrono::seconds(10) };
    // Replaces the client's connect time-out for this request.
    std::optional<std::chrono::milliseconds> connect_timeout;
    std::optional<LowSpeedLimit> low_speed;
    // A larger body fails at the body stage and is not read further.
    uint64_t max_body_bytes { 128 * MIB };
    RedirectScope redirects { RedirectScope::AnyWebScheme };
    // A PEM file of certificates to trust besides the system's: the tests'
    // loopback servers over TLS.
    std::optional<std::string> trusted_roots;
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
    // The final answer's header lines, in arrival order, names as sent.
    std::vector<Header> headers;

    // The first header of that name (ASCII case ignored), if any.
    std::optional<std::string> header(std::string_view name) const;
};

// Told once about the final 2xx answer's head (body_bytes still 0), before any
// of its body; an error stops the transfer and becomes the Body failure's
// message.
using HeadSink = std::function<VoidResult(const ResponseHead& head)>;

struct Response {
    long status { 0 };
    std::string body;
    std::vector<Header> headers;

    std::optional<std::string> header(std::string_view name) const;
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
    Outcome<ResponseHead> fetch_to(const Request& request, const BodySink& sink, const HeadSink& on_head = {});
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
// The standard reason phrase of a status ("Not Found"), if it has one.
std::optional<std::string_view> reason_phrase(long status);

}
