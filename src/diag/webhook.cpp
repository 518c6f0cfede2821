/*
 * Sends one JSON body to the webhook chosen by an enum value and reduces the outcome to a status
 * or an error text. post_json joins the address with webhook_url and sends through the client
 * webhook_client holds for that value. failure_text serves callers that word a failed exchange
 * themselves, with status_line supplying the code and phrase. The only state kept here is the
 * function-local static clients, whose first construction C++ guards against concurrent callers.
 */
#include "diag/webhook.hpp"

#include "config/build_settings.hpp"

namespace diag {

net::HttpClient& webhook_client(Webhook webhook)
{
    switch (webhook) {
    case Webhook::Telemetry: {
        static net::HttpClient client = net::HttpClient::build_default();
        return client;
    }
    case Webhook::Feedback: {
        static net::HttpClient client = net::HttpClient::build_default();
        return client;
    }
    // Leaves the switch for the client below, so a value outside the enum still gets a valid
    // reference.
    case Webhook::CrashReport:
        break;
    }
    static net::HttpClient client = net::HttpClient::build_default();
    return client;
}

std::string webhook_url(std::string_view base, Webhook webhook)
{
    std::string url(base);
    // Strips all trailing slashes so the join has exactly one: "host//" gives
    // "host/webhook/telemetry".
    while (!url.empty() && url.back() == '/')
        url.pop_back();
    switch (webhook) {
    case Webhook::Telemetry:
        return url + "/webhook/telemetry";
    case Webhook::Feedback:
        return url + "/webhook/feedback";
    case Webhook::CrashReport:
        break;
    }
    return url + "/webhook/crash-report";
}

std::string status_line(long status)
{
    auto phrase = net::reason_phrase(status);
    return std::to_string(status) + " " + std::string(phrase ? *phrase : "<unknown status code>");
}

nlohmann::ordered_json build_timestamp_json()
{
    auto seconds = config::build_epoch_seconds();
    return seconds ? nlohmann::ordered_json(*seconds) : nlohmann::ordered_json(nullptr);
}

std::string compact(const nlohmann::ordered_json& value)
{
    // The replace handler matters: the default one throws on invalid UTF-8. The -1 turns off
    // indentation and line breaks.
    return value.dump(-1, ' ', false, nlohmann::ordered_json::error_handler_t::replace);
}

Result<long> post_json(Webhook webhook, std::string_view base, std::string body)
{
    net::Request request;
    request.method = net::Method::Post;
    request.url = webhook_url(base, webhook);
    request.headers.push_back({ "Content-Type", "application/json" });
    request.body = std::move(body);
    request.timeout = WEBHOOK_TIMEOUT;
    auto head = webhook_client(webhook).fetch_to(request, [](std::string_view) -> VoidResult { return {}; });
    if (head)
        return head->status;
    // A 500 whose body breaks off is returned as the value 500, while a Send failure or a status
    // of 0 becomes an error.
    const net::Failure& failure = head.error();
    // Once a final status has arrived the webhook has answered; a body cut
    // short after it changes nothing.
    if (failure.stage != net::FailureStage::Send && failure.status != 0)
        return failure.status;
    return make_error(failure.message);
}

std::unexpected<std::string> failure_text(const net::Failure& failure, const FailureTexts& texts)
{
    // Send shares the final return, which also covers a stage outside the enum.
    switch (failure.stage) {
    case net::FailureStage::Send:
        break;
    case net::FailureStage::Status:
        return error_with(texts.status, "HTTP " + status_line(failure.status));
    case net::FailureStage::Body:
        return error_with(texts.body, failure.message);
    }
    return error_with(texts.send, failure.message);
}

}
