#include "diag/crash_report.hpp"

#include "config/build_settings.hpp"
#include "util/crash_point.hpp"
#include "util/hex.hpp"
#include "util/synced_rename.hpp"
#include "util/timestamps.hpp"
#include "util/unicode.hpp"
#include "util/uuid.hpp"

#include <glib.h>
#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <system_error>

namespace diag {

namespace fs = std::filesystem;
using json = nlohmann::ordered_json;

json to_json(const CrashData& report)
{
    json out = json::object();
    out["report_id"] = report.report_id;
    out["error_message"] = report.error_message;
    out["error_details"] = report.error_details;
    json entries = json::array();
    for (const auto& entry : report.action_log)
        entries.push_back(to_json(entry));
    out["action_log"] = std::move(entries);
    out["os_info"] = report.os_info;
    out["timestamp"] = report.timestamp;
    out["app_version"] = report.app_version ? json(*report.app_version) : json(nullptr);
    out["phase"] = report.phase ? json(*report.phase) : json(nullptr);
    return out;
}

std::string render_report(const CrashData& report)
{
    return to_json(report).dump(2, ' ', false, json::error_handler_t::replace);
}

VoidResult write_report_file(const fs::path& dir, std::string_view text)
{
    // A name of its own per write: two writers at once never share a temporary.
    fs::path temp = dir / ("." + std::string(CRASH_REPORT_FILE) + "." + util::new_uuid_v4() + ".tmp");
    fs::path target = dir / CRASH_REPORT_FILE;
    int fd = ::open(temp.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
    if (fd < 0)
        return make_error(std::strerror(errno));
    size_t written = 0;
    while (written < text.size()) {
        ssize_t n = ::write(fd, text.data() + written, text.size() - written);
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0) {
            int saved = errno;
            ::close(fd);
            ::unlink(temp.c_str());
            return make_error(std::strerror(saved ? saved : EIO));
        }
        written += static_cast<size_t>(n);
    }
    if (::fsync(fd) != 0 || ::close(fd) != 0) {
        int saved = errno;
        ::unlink(temp.c_str());
        return make_error(std::strerror(saved));
    }
    util::reach(util::CrashPoint::ReportTempWritten);
    // The report has replaced the previous one whatever the folder flush
    // answers: a failed flush keeps it and fails the write.
    if (auto renamed = util::rename_synced(temp, target); !renamed) {
        if (renamed.error().step == util::RenameStep::Rename) {
            ::unlink(temp.c_str());
            return make_error(std::strerror(renamed.error().code));
        }
        return error_with("Erro ao gravar diretório do crash report", std::strerror(renamed.error().code));
    }
    util::reach(util::CrashPoint::ReportRenamed);
    return {};
}

namespace {

// Only A to Z change, so lengths and positions stay those of the input.
std::string ascii_lower(std::string_view in)
{
    std::string out(in);
    for (char& c : out) {
        if (c >= 'A' && c <= 'Z')
            c = static_cast<char>(c - 'A' + 'a');
    }
    return out;
}

// The value of the hexadecimal digits text[at, at + count), or -1.
long hex_at(std::string_view text, size_t at, size_t count)
{
    if (at + count > text.size())
        return -1;
    long value = 0;
    for (size_t i = at; i < at + count; ++i) {
        int digit = util::hex_value(text[i]);
        if (digit < 0)
            return -1;
        value = value * 16 + digit;
    }
    return value;
}

// A text as it reads once its escapes are undone: `bytes`, where the byte at k
// comes from the piece of the text that starts at begin[k]. A piece is a
// percent escape (%HH, one byte), a JSON escape (\uHHHH or a surrogate pair of
// them, one character; "\/", a slash) or one byte as written; the pieces follow
// each other without gaps. A JSON text inside a JSON string doubles each
// backslash, so any run of backslashes opens an escape.
struct Decoded {
    std::string bytes;
    std::vector<size_t> begin;
    size_t text_size = 0;

    void add(std::string_view piece, size_t from)
    {
        for (char c : piece) {
            bytes += c;
            begin.push_back(from);
        }
    }

    // Whether a match may begin or end before byte k: never inside a piece.
    bool boundary(size_t k) const { return k == 0 || k == bytes.size() || begin[k] != begin[k - 1]; }

    // Where in the text the bytes before k end, k being a boundary.
    size_t text_end(size_t k) const { return k == bytes.size() ? text_size : begin[k]; }
};

// The JSON escape \uHHHH after a run of backslashes at `at`: its code unit and
// the position after it, or nothing.
std::optional<std::pair<long, size_t>> json_code_unit(std::string_view text, size_t at)
{
    size_t u = text.find_first_not_of('\\', at);
    if (u == at || u == std::string_view::npos || text[u] != 'u')
        return std::nullopt;
    long unit = hex_at(text, u + 1, 4);
    if (unit < 0)
        return std::nullopt;
    return std::pair { unit, u + 5 };
}

Decoded decode_escapes(std::string_view text)
{
    Decoded out;
    out.text_size = text.size();
    out.bytes.reserve(text.size());
    out.begin.reserve(text.size());
    size_t i = 0;
    while (i < text.size()) {
        if (text[i] == '%') {
            if (long byte = hex_at(text, i + 1, 2); byte >= 0) {
                const char decoded = static_cast<char>(byte);
                out.add({ &decoded, 1 }, i);
                i += 3;
                continue;
            }
        } else if (text[i] == '\\') {
            size_t run_end = text.find_first_not_of('\\', i);
            if (run_end != std::string_view::npos && text[run_end] == '/') {
                out.add("/", i);
                i = run_end + 1;
                continue;
            }
            if (auto unit = json_code_unit(text, i)) {
                auto [value, after] = *unit;
                std::optional<char32_t> code_point;
                if (value >= 0xDC00 && value <= 0xDFFF) {
                    // A low surrogate alone is no character.
                } else if (value >= 0xD800 && value <= 0xDBFF) {
                    auto low = json_code_unit(text, after);
                    if (low && low->first >= 0xDC00 && low->first <= 0xDFFF) {
                        code_point = static_cast<char32_t>(0x10000 + ((value - 0xD800) << 10) + (low->first - 0xDC00));
                        after = low->second;
                    }
                } else {
                    code_point = static_cast<char32_t>(value);
                }
                if (code_point) {
                    std::string utf8;
                    util::unicode::append_utf8(utf8, *code_point);
                    out.add(utf8, i);
                    i = after;
                    continue;
                }
            }
            // No escape: the whole run as written, so a long run is read once.
            if (run_end == std::string_view::npos)
                run_end = text.size();
            for (; i < run_end; ++i)
                out.add(text.substr(i, 1), i);
            continue;
        }
        out.add(text.substr(i, 1), i);
        ++i;
    }
    return out;
}

// replace_ascii_ignore_case for the search text written with escapes: any mix
// of percent escapes, JSON escapes and bytes as written, as a file URL, a query
// or a JSON writer puts it. An occurrence is replaced whole, escapes included.
std::string replace_escaped_ignore_case(std::string_view text, std::string_view search, std::string_view replacement)
{
    if (search.empty() || text.find_first_of("%\\") == std::string_view::npos)
        return std::string(text);
    const Decoded decoded = decode_escapes(text);
    const std::string haystack = ascii_lower(decoded.bytes);
    const std::string needle = ascii_lower(search);
    std::string out;
    out.reserve(text.size());
    size_t copied = 0;
    for (size_t k = haystack.find(needle); k != std::string::npos; k = haystack.find(needle, k)) {
        size_t last = k + needle.size();
        if (!decoded.boundary(k) || !decoded.boundary(last)) {
            ++k;
            continue;
        }
        out.append(text.substr(copied, decoded.begin[k] - copied));
        out.append(replacement);
        copied = decoded.text_end(last);
        k = last;
    }
    out.append(text.substr(copied));
    return out;
}

}

std::string replace_ascii_ignore_case(std::string_view text, std::string_view search, std::string_view replacement)
{
    if (search.empty())
        return std::string(text);
    const std::string haystack = ascii_lower(text);
    const std::string needle = ascii_lower(search);
    std::string out;
    out.reserve(text.size());
    size_t position = 0;
    while (true) {
        size_t found = haystack.find(needle, position);
        if (found == std::string::npos)
            break;
        out.append(text.substr(position, found - position));
        out.append(replacement);
        position = found + needle.size();
    }
    out.append(text.substr(position));
    return out;
}

std::optional<std::string> current_home()
{
    const char* home = g_get_home_dir();
    if (!home || !*home)
        return std::nullopt;
    return std::string(home);
}

std::string redact_home(std::string_view text, const std::optional<std::string>& home)
{
    if (!home || home->empty() || !util::unicode::is_valid_utf8(*home))
        return std::string(text);
    // A home at the root would turn every "/" into "~" and leave no user name.
    if (home->find_first_not_of("/\\") == std::string::npos)
        return std::string(text);
    std::string out = replace_ascii_ignore_case(text, *home, "~");
    std::string forward = *home;
    for (char& c : forward) {
        if (c == '\\')
            c = '/';
    }
    if (forward != *home)
        out = replace_ascii_ignore_case(out, forward, "~");
    // The home written with escapes only after it is gone as written, and
    // before the user name, which it contains.
    out = replace_escaped_ignore_case(out, *home, "~");
    if (forward != *home)
        out = replace_escaped_ignore_case(out, forward, "~");

    std::string_view trimmed = *home;
    while (trimmed.size() > 1 && (trimmed.back() == '/' || trimmed.back() == '\\'))
        trimmed.remove_suffix(1);
    size_t slash = trimmed.find_last_of("/\\");
    std::string_view user = slash == std::string_view::npos ? trimmed : trimmed.substr(slash + 1);
    if (user.size() >= 3) {
        out = replace_ascii_ignore_case(out, user, "<user>");
        out = replace_escaped_ignore_case(out, user, "<user>");
    }
    return out;
}

namespace {

// Deeper documents are redacted as plain text: the walk below recurses.
constexpr int MAX_REDACTED_DEPTH = 64;

// Redacts every key and string value in place; true when one changed.
bool redact_strings(json& value, const std::optional<std::string>& home)
{
    bool changed = false;
    if (value.is_string()) {
        std::string redacted = redact_home(value.get_ref<const std::string&>(), home);
        changed = redacted != value.get_ref<const std::string&>();
        if (changed)
            value = std::move(redacted);
    } else if (value.is_array()) {
        for (auto& item : value)
            changed = redact_strings(item, home) || changed;
    } else if (value.is_object()) {
        json out = json::object();
        for (auto& [key, item] : value.items()) {
            std::string redacted_key = redact_home(key, home);
            changed = redacted_key != key || changed;
            changed = redact_strings(item, home) || changed;
            out[redacted_key] = std::move(item);
        }
        value = std::move(out);
    }
    return changed;
}

}

std::string redact_json_text(std::string_view text, const std::optional<std::string>& home)
{
    // The JSON reader takes a raw U+0000 for the end of the input, so the
    // text after one would leave as written. No JSON document holds one, and
    // neither a home nor a user name can, so each piece between them is
    // redacted on its own, like a whole text.
    if (text.find('\0') != std::string_view::npos) {
        std::string out;
        out.reserve(text.size());
        for (size_t start = 0;;) {
            size_t nul = std::min(text.find('\0', start), text.size());
            out += redact_json_text(text.substr(start, nul - start), home);
            if (nul == text.size())
                return out;
            out += '\0';
            start = nul + 1;
        }
    }
    int deepest = 0;
    json::parser_callback_t measure = [&](int depth, json::parse_event_t, json&) {
        deepest = std::max(deepest, depth);
        return true;
    };
    json value = json::parse(text.begin(), text.end(), measure, false);
    if (value.is_discarded() || deepest > MAX_REDACTED_DEPTH)
        return redact_home(text, home);
    if (!redact_strings(value, home))
        return std::string(text);
    return value.dump(-1, ' ', false, json::error_handler_t::replace);
}

VoidResult report_boot_error(const Result<fs::path>& data_dir, const std::optional<std::string>& home,
    const ActionLogState& action_log, const BootError& error)
{
    CrashData report;
    report.action_log = action_log.snapshot_nowait();
    const std::string& details_source = error.stack ? *error.stack : error.message;
    report.error_details = redact_home(details_source, home);
    report.error_message = redact_home(error.message, home);
    report.report_id = util::new_uuid_v4();
    report.timestamp = util::rfc3339_utc_now();
    report.app_version = std::string(config::app_version());
    report.phase = error.phase;

    if (!data_dir)
        return make_error(data_dir.error());
    std::string text = render_report(report);

    std::error_code ec;
    if (!fs::exists(*data_dir, ec)) {
        if (auto created = util::create_folders_synced(*data_dir); !created)
            return error_with("Erro ao criar diretório do crash report", created.error().message());
    }
    if (auto written = write_report_file(*data_dir, text); !written)
        return error_with("Erro ao gravar boot error", written.error());

    std::fprintf(stderr, "[crash_report] Boot error registrado: %s (%s)\n", report.error_message.c_str(), report.phase->c_str());
    return {};
}

}
