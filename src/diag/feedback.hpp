#pragma once

#include "db/db_state.hpp"
#include "diag/webhook.hpp"
#include "util/result.hpp"

#include <nlohmann/json.hpp>

#include <chrono>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

// Feedback to the maker's webhook and the connectivity probe, which share the
// module's own HTTP client.
namespace diag::feedback {

inline constexpr size_t CONTACT_EMAIL_MAX_CHARS = 254;
inline constexpr std::chrono::seconds PROBE_TIMEOUT { 5 };

struct FeedbackArgs {
    std::string name;
    std::string message;
    std::optional<std::string> contact_email;
};

// The address without the white space around it, kept only when it is not
// empty, has at most 254 characters (code points) and contains "@".
std::optional<std::string> normalize_contact_email(const std::optional<std::string>& address);

// The request body; "contact_email" is left out when there is none. The
// message goes through redact_home with home: an operator who pastes an error
// text sends its paths without the home folder and the user name. The name and
// the address are the sender's own, typed to be answered, and go as typed.
nlohmann::ordered_json feedback_payload(const std::string& installation_id, const FeedbackArgs& args,
    const std::optional<std::string>& contact_email, const std::string& created_at, const std::optional<std::string>& home);

// Reads (or creates) the installation identifier under the database lock, then
// POSTs the feedback without it. Errors "Erro ao acessar banco: {}", "Erro ao
// criar installation_id: {}", "Falha ao enviar feedback: {}", "Webhook retornou
// status {}". Any thread; blocks up to 10 s on the network.
VoidResult send_feedback(db::DbState& db, const UploadConfig& config, const FeedbackArgs& args);

// One HEAD to the probe within 5 s: any answer, whatever its status, is true.
// Any thread; blocks.
bool check_connectivity(const std::string& probe_url);

}
