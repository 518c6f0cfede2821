#pragma once

#include "diag/action_log.hpp"
#include "util/result.hpp"

#include <nlohmann/json.hpp>

#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace diag {

inline constexpr std::string_view CRASH_REPORT_FILE = "crash_report.json";
inline constexpr std::string_view OS_INFO = "linux x86_64";
// The phase of every report written by the back end's own failure capture, as
// opposed to the phases the console sends through report_boot_error.
inline constexpr std::string_view BACKEND_PHASE = "panic";
inline constexpr std::string_view UNKNOWN_FAILURE = "Unknown panic";

// One crash report, members in the order they are written.
struct CrashData {
    std::string report_id;
    std::string error_message;
    std::string error_details;
    std::vector<ActionEntry> action_log;
    std::string os_info { OS_INFO };
    std::string timestamp;
    std::optional<std::string> app_version;
    std::optional<std::string> phase;
};

nlohmann::ordered_json to_json(const CrashData& report);

// The file's text: pretty JSON, two spaces per level, non-ASCII as is, no line
// break after the closing brace.
std::string render_report(const CrashData& report);

// Writes text as dir/crash_report.json through a temporary file in the same
// directory and a rename, so a reader never sees half a report and the last
// complete write wins; the directory is flushed after the rename. The error is
// the file system's text, or "Erro ao gravar diretório do crash report: {}"
// when the new name could not be flushed (the report stays).
VoidResult write_report_file(const std::filesystem::path& dir, std::string_view text);

// Replaces every occurrence of search in text, where only ASCII letters match
// regardless of case. An empty search text changes nothing.
std::string replace_ascii_ignore_case(std::string_view text, std::string_view search, std::string_view replacement);

// The user's home directory as the platform's lookup gives it (GLib's, which
// follows HOME), if any. Any thread.
std::optional<std::string> current_home();

// Removes the home path ("~") and then the user name ("<user>", names of at
// least 3 bytes) from a text. home is the user's home directory, if any; a home
// at the root directory redacts nothing. Both are found as written and also
// with escapes, in any mix with plain bytes: percent escapes (a file URL,
// "file:///home/jo%C3%A3o/…") and JSON escapes ("jo\u00e3o", "\/", surrogate
// pairs, with backslashes doubled any number of times); an occurrence is
// replaced whole, escapes included.
std::string redact_home(std::string_view text, const std::optional<std::string>& home);

// redact_home for a text that may hold JSON, as the console's event payloads
// and action details do: each key and string value of a JSON document is
// redacted on its own (a home written with escapes, "\/home\/…", is found, and
// the document stays valid JSON whatever the user name is), and the document is
// written again only when something changed. Any other text goes through
// redact_home whole. A text with raw U+0000 is redacted piece by piece between
// them, each piece as a whole text, and keeps them.
std::string redact_json_text(std::string_view text, const std::optional<std::string>& home);

struct BootError {
    std::string phase;
    std::string message;
    std::optional<std::string> stack;
};

// Writes the console's start-up or rendering failure as the pending report.
// data_dir carries the data directory or its error text; home feeds redact_home.
VoidResult report_boot_error(const Result<std::filesystem::path>& data_dir, const std::optional<std::string>& home,
    const ActionLogState& action_log, const BootError& error);

}
