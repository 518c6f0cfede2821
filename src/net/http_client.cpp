/*
 * Runs HTTP exchanges on pooled libcurl easy handles and sorts each result into a response head or
 * a failure with its stage. fetch_to configures a handle, and during curl_easy_perform two
 * callbacks fill a Transfer on its stack: on_header decides which head is final and may stop
 * there, on_body enforces the size limit and feeds the sink. Afterwards the Transfer is consulted
 * along with libcurl's code, since a stop made by a callback also surfaces as a libcurl error.
 * fetch takes the same path with a sink that gathers the body in a string.
 */
#include "net/http_client.hpp"

#include "net/curl_handles.hpp"
#include "util/ascii.hpp"

#include <array>
#include <cstring>
#include <mutex>
#include <strings.h>

namespace net {

namespace {

// Both builders run this before any other libcurl call. The once_flag keeps threads that build
// clients at the same moment from initialising the library together.
void global_init()
{
    static std::once_flag once;
    std::call_once(once, [] { curl_global_init(CURL_GLOBAL_DEFAULT); });
}

// How many idle handles the client keeps. Each idle handle keeps its open
// connections, so later requests to the same host skip the TCP and TLS set-up.
constexpr size_t MAX_IDLE_HANDLES = 8;
// One hop more makes libcurl give up with an error. No final head has been seen by then, so
// fetch_to reports a Send failure.
constexpr long MAX_REDIRECTS = 10;

// State of one exchange, seen by the libcurl callbacks.
struct Transfer {
    // Borrowed from fetch_to, so that on_header can ask for the status and the announced length.
    CURL* handle { nullptr };
    const BodySink* sink { nullptr };
    const HeadSink* on_head { nullptr };
    std::vector<Header> headers; // of the head being read
    uint64_t limit { 0 };
    // Body bytes accepted so far; it never passes limit, because on_body checks before adding.
    uint64_t received { 0 };
    bool head_has_location { false };
    // The head of the answer that will not be followed further has arrived.
    bool final_head { false };
    // Set together with final_head, so a 200 whose body breaks off is still reported with its 200.
    long final_status { 0 };
    // The final status is not a success: the transfer was stopped there.
    bool stopped_on_status { false };
    // Set by a callback just before it returns 0 over the size limit or a sink's refusal.
    std::optional<std::string> body_error;
};

std::string over_limit_text(uint64_t limit)
{
    return "a resposta passa do limite de " + std::to_string(limit) + " bytes";
}

bool starts_with_nocase(std::string_view line, std::string_view prefix)
{
    // The length test comes first because a string_view has no terminator that would stop
    // strncasecmp at its end.
    return line.size() >= prefix.size() && strncasecmp(line.data(), prefix.data(), prefix.size()) == 0;
}

bool is_blank(char c)
{
    return c == ' ' || c == '\t';
}

// "Name: value\r\n" → {Name, value}, the value without the blanks around it.
std::optional<Header> parse_header_line(std::string_view line)
{
    while (!line.empty() && (line.back() == '\n' || line.back() == '\r'))
        line.remove_suffix(1);
    auto colon = line.find(':');
    if (colon == std::string_view::npos || colon == 0)
        return std::nullopt;
    std::string_view value = line.substr(colon + 1);
    while (!value.empty() && is_blank(value.front()))
        value.remove_prefix(1);
    while (!value.empty() && is_blank(value.back()))
        value.remove_suffix(1);
    return Header { std::string(line.substr(0, colon)), std::string(value) };
}

std::optional<std::string> find_header(const std::vector<Header>& headers, std::string_view name)
{
    // Comparing the sizes first keeps "Content" from matching "Content-Type". Of repeated headers
    // the earliest wins.
    for (const auto& header : headers) {
        if (header.name.size() == name.size() && strncasecmp(header.name.data(), name.data(), name.size()) == 0)
            return header.value;
    }
    return std::nullopt;
}

// libcurl calls this with one complete header line at a time. Returning the line's length goes on;
// returning 0 makes curl_easy_perform fail, which is how an answer is refused before its body is
// read. Field lines are gathered as they come, and the blank line that ends a head is where the
// decision falls.
size_t on_header(char* data, size_t size, size_t count, void* user)
{
    auto* transfer = static_cast<Transfer*>(user);
    std::string_view line(data, size * count);
    if (line.starts_with("HTTP/")) {
        // A new head: a redirect being followed or an interim answer came before.
        transfer->head_has_location = false;
        transfer->final_head = false;
        transfer->headers.clear();
        return line.size();
    }
    if (starts_with_nocase(line, "location:"))
        transfer->head_has_location = true;
    if (line == "\r\n" || line == "\n") {
        long status = 0;
        curl_easy_getinfo(transfer->handle, CURLINFO_RESPONSE_CODE, &status);
        if (status < 200)
            return line.size(); // interim answer; the real head follows
        // A 3xx without a Location, such as 304, passes this test, becomes the final head and ends
        // as a Status failure.
        if (status >= 300 && status < 400 && transfer->head_has_location)
            return line.size(); // libcurl follows it (or fails on its address)
        transfer->final_head = true;
        transfer->final_status = status;
        if (status >= 300) {
            // The body of a failed answer is never read.
            transfer->stopped_on_status = true;
            return 0;
        }
        // The length stays -1 when the server announces none, as in a chunked answer. Then only
        // the running count in on_body holds the limit.
        curl_off_t length = -1;
        curl_easy_getinfo(transfer->handle, CURLINFO_CONTENT_LENGTH_DOWNLOAD_T, &length);
        if (length >= 0 && static_cast<uint64_t>(length) > transfer->limit) {
            // Announced too large: refuse before reading any of it.
            transfer->body_error = over_limit_text(transfer->limit);
            return 0;
        }
        // Calling an empty std::function would throw, so the default on_head is skipped here.
        if (transfer->on_head && *transfer->on_head) {
            ResponseHead head;
            head.status = status;
            if (length >= 0)
                head.content_length = static_cast<uint64_t>(length);
            // Copied, not moved: fetch_to still needs the list for the head it returns.
            head.headers = transfer->headers;
            auto accepted = (*transfer->on_head)(head);
            if (!accepted) {
                transfer->body_error = accepted.error();
                return 0;
            }
        }
        return line.size();
    }
    if (auto header = parse_header_line(line))
        transfer->headers.push_back(std::move(*header));
    return line.size();
}

// Checks a whole chunk before the sink sees it, so the sink never gets more than limit bytes: with
// a limit of 10 and 8 received, a chunk of 3 is refused entirely. Returning anything but the
// chunk's size makes libcurl abort the transfer.
size_t on_body(char* data, size_t size, size_t count, void* user)
{
    auto* transfer = static_cast<Transfer*>(user);
    size_t bytes = size * count;
    if (transfer->received + bytes > transfer->limit) {
        transfer->body_error = over_limit_text(transfer->limit);
        return 0;
    }
    transfer->received += bytes;
    if (transfer->sink && *transfer->sink) {
        auto accepted = (*transfer->sink)(std::string_view(data, bytes));
        if (!accepted) {
            transfer->body_error = accepted.error();
            return 0;
        }
    }
    return bytes;
}

}

// State shared by all requests of one client. It sits behind a pointer so that its address stays
// the same when the HttpClient is moved; the share holds that address as the user argument of lock
// and unlock.
struct HttpClient::Impl {
    std::optional<std::chrono::seconds> connect_timeout;
    curl::Share share;
    // One mutex for each kind of shared data, indexed by libcurl's own constant, so a name lookup
    // does not wait for a TLS session access.
    std::array<std::mutex, CURL_LOCK_DATA_LAST> locks;
    std::mutex idle_mutex;
    // Guarded by idle_mutex. A handle in here belongs to no running request.
    std::vector<curl::Easy> idle;

    // The access kind is ignored, so readers exclude each other as well as writers.
    static void lock(CURL*, curl_lock_data data, curl_lock_access, void* user)
    {
        static_cast<Impl*>(user)->locks[static_cast<size_t>(data)].lock();
    }
    static void unlock(CURL*, curl_lock_data data, void* user)
    {
        static_cast<Impl*>(user)->locks[static_cast<size_t>(data)].unlock();
    }

    // Name lookups and TLS sessions are shared between all requests. The
    // connection cache is not: libcurl does not support sharing it between
    // threads, so connections are kept per handle and handles are reused.
    bool set_up_share()
    {
        share.reset(curl_share_init());
        if (!share)
            return false;
        // The chain stops at the first option refused, and false then covers a partly configured
        // share as well as a missing one.
        return curl_share_setopt(share.get(), CURLSHOPT_LOCKFUNC, &Impl::lock) == CURLSHE_OK
            && curl_share_setopt(share.get(), CURLSHOPT_UNLOCKFUNC, &Impl::unlock) == CURLSHE_OK
            && curl_share_setopt(share.get(), CURLSHOPT_USERDATA, this) == CURLSHE_OK
            && curl_share_setopt(share.get(), CURLSHOPT_SHARE, CURL_LOCK_DATA_DNS) == CURLSHE_OK
            && curl_share_setopt(share.get(), CURLSHOPT_SHARE, CURL_LOCK_DATA_SSL_SESSION) == CURLSHE_OK;
    }

    // Hands out the handle returned last, or creates one once the mutex is released. The result
    // may be null when libcurl cannot create a handle, so the caller has to check it.
    curl::Easy acquire()
    {
        {
            std::lock_guard guard(idle_mutex);
            if (!idle.empty()) {
                curl::Easy handle = std::move(idle.back());
                idle.pop_back();
                // The reset drops the last request's options, so a POST body, a time-out or a
                // callback pointer cannot carry over. Open connections survive it, which is what
                // makes pooling worthwhile.
                curl_easy_reset(handle.get());
                return handle;
            }
        }
        return curl::Easy(curl_easy_init());
    }

    // Takes ownership. When the pool is full the handle is not stored, and the parameter's
    // destructor frees it along with its connections.
    void release(curl::Easy handle)
    {
        std::lock_guard guard(idle_mutex);
        if (idle.size() < MAX_IDLE_HANDLES)
            idle.push_back(std::move(handle));
    }
};

HttpClient::HttpClient(std::unique_ptr<Impl> impl)
    : m_impl(std::move(impl))
{
}

HttpClient::HttpClient(HttpClient&&) noexcept = default;
HttpClient& HttpClient::operator=(HttpClient&&) noexcept = default;
HttpClient::~HttpClient()
{
    // A moved-from client has a null m_impl and nothing to clear.
    if (m_impl) {
        // Handles attached to the share must go before it.
        m_impl->idle.clear();
    }
}

Result<HttpClient> HttpClient::build(std::chrono::seconds connect_timeout)
{
    global_init();
    auto impl = std::make_unique<Impl>();
    impl->connect_timeout = connect_timeout;
    if (!impl->set_up_share())
        return make_error("libcurl não criou o cache compartilhado");
    return HttpClient(std::move(impl));
}

HttpClient HttpClient::build_default()
{
    global_init();
    auto impl = std::make_unique<Impl>();
    // A share that could not be fully set up is dropped, not used half configured. fetch_to then
    // leaves CURLOPT_SHARE unset and each handle keeps caches of its own.
    if (!impl->set_up_share())
        impl->share.reset();
    return HttpClient(std::move(impl));
}

std::optional<std::chrono::seconds> HttpClient::connect_timeout() const
{
    return m_impl->connect_timeout;
}

std::optional<std::string> ResponseHead::header(std::string_view name) const
{
    return find_header(headers, name);
}

std::optional<std::string> Response::header(std::string_view name) const
{
    return find_header(headers, name);
}

namespace {

// libcurl checks every hop against this list, so an https start that names
// only https can never be led to plain http, however many hops later.
const char* redirect_protocols(const Request& request)
{
    bool starts_secure = util::equals_ignoring_ascii_case(std::string_view(request.url).substr(0, 6), "https:");
    if (request.redirects == RedirectScope::NoDowngrade && starts_secure)
        return "https";
    return "http,https";
}

}

// Runs one exchange on the calling thread and returns when it is over. sink and on_head are called
// on that same thread from inside curl_easy_perform and are held only by pointer, so they must
// stay alive until the return.
Outcome<ResponseHead> HttpClient::fetch_to(const Request& request, const BodySink& sink, const HeadSink& on_head)
{
    // libcurl takes the address as a C string: one holding U+0000 would be cut
    // there and fetch another address than the one the caller named.
    if (request.url.find('\0') != std::string::npos)
        return std::unexpected(Failure { FailureStage::Send, 0, "o endereço contém um caractere nulo" });
    curl::Easy handle = m_impl->acquire();
    if (!handle)
        return std::unexpected(Failure { FailureStage::Send, 0, "libcurl não criou a requisição" });
    CURL* h = handle.get();

    Transfer transfer;
    transfer.handle = h;
    transfer.sink = &sink;
    transfer.on_head = &on_head;
    transfer.limit = request.max_body_bytes;

    std::vector<Header> request_headers = request.headers;
    // libcurl would otherwise wait for a "100 Continue" before sending a larger
    // body, which many servers never send.
    if (request.method == Method::Post)
        request_headers.push_back({ "Expect", "" });
    curl::Slist headers;
    for (const auto& header : request_headers) {
        // An empty value gives "Expect:", the form by which libcurl leaves out a header it would
        // add itself. "Accept" with "text/html" gives "Accept: text/html".
        std::string line = header.name + ":" + (header.value.empty() ? "" : " " + header.value);
        // On failure the append returns null and leaves the old list alone, so headers still owns
        // and frees it. On success grown is the head of the same list, so the old pointer is
        // released without freeing before grown takes over.
        curl_slist* grown = curl_slist_append(headers.get(), line.c_str());
        if (!grown)
            return std::unexpected(Failure { FailureStage::Send, 0, "sem memória para os cabeçalhos" });
        (void)headers.release();
        headers.reset(grown);
    }

    // libcurl writes here during the transfer. It starts empty so that curl_text can tell whether
    // a detailed message came, and use the code's general text if not.
    char error_buffer[CURL_ERROR_SIZE] = {};
    curl_easy_setopt(h, CURLOPT_URL, request.url.c_str());
    // Requests may run on any thread, where libcurl's use of signals for time-outs would disturb
    // the whole process.
    curl_easy_setopt(h, CURLOPT_NOSIGNAL, 1L);
    curl_easy_setopt(h, CURLOPT_ERRORBUFFER, error_buffer);
    curl_easy_setopt(h, CURLOPT_PROTOCOLS_STR, "http,https");
    curl_easy_setopt(h, CURLOPT_REDIR_PROTOCOLS_STR, redirect_protocols(request));
    if (request.trusted_roots)
        curl_easy_setopt(h, CURLOPT_CAINFO, request.trusted_roots->c_str());
    curl_easy_setopt(h, CURLOPT_FOLLOWLOCATION, 1L);
    curl_easy_setopt(h, CURLOPT_MAXREDIRS, MAX_REDIRECTS);
    // The program reads no proxy settings from the environment.
    curl_easy_setopt(h, CURLOPT_PROXY, "");
    if (m_impl->share)
        curl_easy_setopt(h, CURLOPT_SHARE, m_impl->share.get());
    // The request's own limit wins over the client's, and with neither libcurl's default applies.
    // The client's is kept in seconds, so 10 becomes 10000 ms.
    if (request.connect_timeout)
        curl_easy_setopt(h, CURLOPT_CONNECTTIMEOUT_MS, static_cast<long>(request.connect_timeout->count()));
    else if (m_impl->connect_timeout)
        curl_easy_setopt(h, CURLOPT_CONNECTTIMEOUT_MS, static_cast<long>(m_impl->connect_timeout->count() * 1000));
    // Zero tells libcurl to set no overall limit; low_speed, if given, can still end a stalled
    // transfer.
    curl_easy_setopt(h, CURLOPT_TIMEOUT_MS, request.timeout ? static_cast<long>(request.timeout->count()) : 0L);
    if (request.low_speed) {
        curl_easy_setopt(h, CURLOPT_LOW_SPEED_LIMIT, static_cast<long>(request.low_speed->bytes_per_second));
        curl_easy_setopt(h, CURLOPT_LOW_SPEED_TIME, static_cast<long>(request.low_speed->duration.count()));
    }
    // Without this libcurl would wait for the body that the Content-Length of a HEAD answer
    // announces.
    if (request.method == Method::Head)
        curl_easy_setopt(h, CURLOPT_NOBODY, 1L);
    if (request.method == Method::Post) {
        curl_easy_setopt(h, CURLOPT_POST, 1L);
        // libcurl keeps this pointer without copying the data, so request.body must not change
        // during the transfer. The explicit size lets the body contain zero bytes.
        curl_easy_setopt(h, CURLOPT_POSTFIELDS, request.body.data());
        curl_easy_setopt(h, CURLOPT_POSTFIELDSIZE_LARGE, static_cast<curl_off_t>(request.body.size()));
    }
    if (headers)
        curl_easy_setopt(h, CURLOPT_HTTPHEADER, headers.get());
    curl_easy_setopt(h, CURLOPT_HEADERFUNCTION, &on_header);
    curl_easy_setopt(h, CURLOPT_HEADERDATA, &transfer);
    curl_easy_setopt(h, CURLOPT_WRITEFUNCTION, &on_body);
    curl_easy_setopt(h, CURLOPT_WRITEDATA, &transfer);

    CURLcode code = curl_easy_perform(h);

    auto curl_text = [&] { return error_buffer[0] ? std::string(error_buffer) : std::string(curl_easy_strerror(code)); };

    Outcome<ResponseHead> outcome;
    // Tested before code: on_header ended the transfer itself, so for a 404 code holds only a
    // write error that says nothing of the cause.
    if (transfer.stopped_on_status) {
        outcome = std::unexpected(Failure { FailureStage::Status, transfer.final_status, {} });
    } else if (code != CURLE_OK) {
        // Without a final head the exchange broke before an answer was accepted, for instance at
        // the connection or on too many redirects. With one, it was the body that failed.
        if (!transfer.final_head) {
            outcome = std::unexpected(Failure { FailureStage::Send, 0, curl_text() });
        } else {
            // A callback's own text names the real reason, where libcurl would only report a
            // failed write.
            std::string message = transfer.body_error ? *transfer.body_error : curl_text();
            outcome = std::unexpected(Failure { FailureStage::Body, transfer.final_status, std::move(message) });
        }
    } else {
        long status = 0;
        curl_easy_getinfo(h, CURLINFO_RESPONSE_CODE, &status);
        if (status < 200 || status >= 300) {
            // A 3xx that could not be followed, or an answer without a status.
            outcome = std::unexpected(Failure { FailureStage::Status, status, {} });
        } else {
            curl_off_t length = -1;
            curl_easy_getinfo(h, CURLINFO_CONTENT_LENGTH_DOWNLOAD_T, &length);
            ResponseHead head;
            head.status = status;
            if (length >= 0)
                head.content_length = static_cast<uint64_t>(length);
            // Counts what actually arrived: a HEAD answer may have a content_length of 5000 and
            // still 0 here.
            head.body_bytes = transfer.received;
            head.headers = std::move(transfer.headers);
            outcome = head;
        }
    }

    // The handle goes back to the pool only after a clean exchange; after a
    // failure its connection may be in any state.
    curl_easy_setopt(h, CURLOPT_ERRORBUFFER, nullptr);
    // A pooled handle outlives this call, but error_buffer and the header list do not, so both
    // pointers are taken out before release.
    curl_easy_setopt(h, CURLOPT_HTTPHEADER, nullptr);
    if (outcome)
        m_impl->release(std::move(handle));
    return outcome;
}

// On failure the part of the body already gathered is discarded with response, and the caller gets
// only the Failure.
Outcome<Response> HttpClient::fetch(const Request& request)
{
    Response response;
    BodySink sink = [&](std::string_view chunk) -> VoidResult {
        response.body.append(chunk);
        return {};
    };
    auto head = fetch_to(request, sink);
    if (!head)
        return std::unexpected(std::move(head).error());
    response.status = head->status;
    response.headers = std::move(head->headers);
    return response;
}

HttpClient& client()
{
    // The language runs this initialiser once even when several threads arrive together; the
    // others wait until it is done.
    static HttpClient shared = [] {
        auto built = HttpClient::build(std::chrono::seconds(10));
        if (built)
            return std::move(*built);
        return HttpClient::build_default();
    }();
    return shared;
}

// Searches the table from the top. The returned view points at a string literal and stays valid
// for the whole run. A code that is not listed, such as 306, gives nullopt.
std::optional<std::string_view> reason_phrase(long status)
{
    struct Phrase {
        long code;
        const char* text;
    };
    static constexpr Phrase PHRASES[] = {
        { 100, "Continue" }, { 101, "Switching Protocols" }, { 102, "Processing" }, { 103, "Early Hints" },
        { 200, "OK" }, { 201, "Created" }, { 202, "Accepted" }, { 203, "Non-Authoritative Information" },
        { 204, "No Content" }, { 205, "Reset Content" }, { 206, "Partial Content" }, { 207, "Multi-Status" },
        { 208, "Already Reported" }, { 226, "IM Used" },
        { 300, "Multiple Choices" }, { 301, "Moved Permanently" }, { 302, "Found" }, { 303, "See Other" },
        { 304, "Not Modified" }, { 305, "Use Proxy" }, { 307, "Temporary Redirect" }, { 308, "Permanent Redirect" },
        { 400, "Bad Request" }, { 401, "Unauthorized" }, { 402, "Payment Required" }, { 403, "Forbidden" },
        { 404, "Not Found" }, { 405, "Method Not Allowed" }, { 406, "Not Acceptable" },
        { 407, "Proxy Authentication Required" }, { 408, "Request Timeout" }, { 409, "Conflict" }, { 410, "Gone" },
        { 411, "Length Required" }, { 412, "Precondition Failed" }, { 413, "Payload Too Large" },
        { 414, "URI Too Long" }, { 415, "Unsupported Media Type" }, { 416, "Range Not Satisfiable" },
        { 417, "Expectation Failed" }, { 418, "I'm a teapot" }, { 421, "Misdirected Request" },
        { 422, "Unprocessable Entity" }, { 423, "Locked" }, { 424, "Failed Dependency" }, { 425, "Too Early" },
        { 426, "Upgrade Required" }, { 428, "Precondition Required" }, { 429, "Too Many Requests" },
        { 431, "Request Header Fields Too Large" }, { 451, "Unavailable For Legal Reasons" },
        { 500, "Internal Server Error" }, { 501, "Not Implemented" }, { 502, "Bad Gateway" },
        { 503, "Service Unavailable" }, { 504, "Gateway Timeout" }, { 505, "HTTP Version Not Supported" },
        { 506, "Variant Also Negotiates" }, { 507, "Insufficient Storage" }, { 508, "Loop Detected" },
        { 510, "Not Extended" }, { 511, "Network Authentication Required" },
    };
    for (const auto& phrase : PHRASES) {
        if (phrase.code == status)
            return std::string_view(phrase.text);
    }
    return std::nullopt;
}

// A code without a phrase still gives usable text: 599 becomes "599 (código sem descrição)".
std::string status_text(long status)
{
    auto phrase = reason_phrase(status);
    return std::to_string(status) + " " + (phrase ? std::string(*phrase) : std::string("(código sem descrição)"));
}

}
