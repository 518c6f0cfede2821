#pragma once

#include "net/http_client.hpp"
#include "util/result.hpp"

#include <nlohmann/json.hpp>

#include <chrono>
#include <optional>
#include <string>
#include <string_view>

// What the diagnostic uploads (telemetry, feedback, crash reports) share: the
// webhooks with their HTTP clients, the build identity they carry, one JSON
// POST, and the texts of a failed exchange.
namespace diag {

inline constexpr std::chrono::seconds WEBHOOK_TIMEOUT { 10 };

// Where the uploads go and whose home they leave out: every text of a crash
// report, a telemetry batch or a feedback message that can hold a path passes
// through redact_home with this home before it leaves the machine.
struct UploadConfig {
    std::string webhook_base;
    std::optional<std::string> home {};
};

// The maker's webhooks. Each has an HTTP client of its own, built with the
// library's defaults on first use and kept for the life of the process (the
// feedback client also serves the connectivity probe).
enum class Webhook {
    Telemetry,
    Feedback,
    CrashReport,
};

net::HttpClient& webhook_client(Webhook webhook);

// The webhook's address: the base (an origin) joined with "/webhook/…".
std::string webhook_url(std::string_view base, Webhook webhook);

// "413 Payload Too Large": the code and its standard reason phrase; a code
// without one is followed by "<unknown status code>".
std::string status_line(long status);

// The build time in Unix seconds, or null for a build that supplies none.
nlohmann::ordered_json build_timestamp_json();

// Compact JSON text; invalid UTF-8 in a text becomes U+FFFD.
std::string compact(const nlohmann::ordered_json& value);

// POSTs body as "application/json" without credentials, within 10 s, through
// the webhook's client, and gives the answer's final status, whatever it is
// (its body is not looked at), or the client's description of the failure when
// no answer came. Any thread; blocks.
Result<long> post_json(Webhook webhook, std::string_view base, std::string body);

// The caller's texts for the three ways an exchange fails: "{send}: {client's
// text}", "{status}: HTTP {status_line}", "{body}: {client's text}".
struct FailureTexts {
    std::string_view send;
    std::string_view status;
    std::string_view body;
};
std::unexpected<std::string> failure_text(const net::Failure& failure, const FailureTexts& texts);

}
