/*
 * Builds a feedback message as JSON and posts it once, and probes whether the network can be
 * reached. Sending first obtains the installation identifier, then normalises the contact address,
 * builds the body and judges the status. Nothing is stored or retried here, so a failure goes back
 * to the caller, who still has the text.
 */
#include "diag/feedback.hpp"

#include "config/build_settings.hpp"
#include "diag/crash_report.hpp"
#include "diag/telemetry_store.hpp"
#include "diag/webhook.hpp"
#include "util/timestamps.hpp"
#include "util/unicode.hpp"

namespace diag::feedback {

namespace {

// Counts characters, not bytes, so "é" is one although it takes two bytes in UTF-8. The loop
// relies on `next_code_point` moving `pos` forward.
size_t count_code_points(std::string_view text)
{
    size_t count = 0;
    size_t pos = 0;
    while (pos < text.size()) {
        util::unicode::next_code_point(text, pos);
        ++count;
    }
    return count;
}

}

// An unusable address becomes nothing, not an error, so the feedback still goes out without it: "
// a@b " gives "a@b", and "ab" gives nothing.
std::optional<std::string> normalize_contact_email(const std::optional<std::string>& address)
{
    if (!address)
        return std::nullopt;
    std::string_view trimmed = util::unicode::trim_whitespace(*address);
    if (trimmed.empty() || count_code_points(trimmed) > CONTACT_EMAIL_MAX_CHARS || trimmed.find('@') == std::string_view::npos)
        return std::nullopt;
    return std::string(trimmed);
}

nlohmann::ordered_json feedback_payload(const std::string& installation_id, const FeedbackArgs& args,
    const std::optional<std::string>& contact_email, const std::string& created_at, const std::optional<std::string>& home)
{
    nlohmann::ordered_json body = nlohmann::ordered_json::object();
    body["installation_id"] = installation_id;
    body["app_version"] = std::string(config::app_version());
    body["build_timestamp"] = build_timestamp_json();
    body["name"] = args.name;
    body["message"] = redact_home(args.message, home);
    if (contact_email)
        body["contact_email"] = *contact_email;
    body["created_at"] = created_at;
    return body;
}

VoidResult send_feedback(db::DbState& db, const UploadConfig& config, const FeedbackArgs& args)
{
    // Unlike the crash upload, a failure here ends the call before any request is made.
    auto installation_id = TRY(db.with_db([](db::sqlite::Connection& conn) { return db::telemetry::get_or_create_installation_id(conn); }));
    auto body = feedback_payload(installation_id, args, normalize_contact_email(args.contact_email), util::rfc3339_utc_now(), config.home);
    auto status = post_json(Webhook::Feedback, config.webhook_base, compact(body));
    if (!status)
        return error_with("Falha ao enviar feedback", status.error());
    if (*status < 200 || *status > 299)
        return make_error("Webhook retornou status " + status_line(*status));
    return {};
}

bool check_connectivity(const std::string& probe_url)
{
    net::Request request;
    request.method = net::Method::Head;
    request.url = probe_url;
    request.timeout = PROBE_TIMEOUT;
    // Only a failure in the Send stage means unreachable; one in a later stage still gives true.
    auto answer = webhook_client(Webhook::Feedback).fetch(request);
    // A status outside 2xx is an answer too: the network is there.
    return answer || answer.error().stage != net::FailureStage::Send;
}

}
