// The pending crash report read back at start-up: any file text reads as a
// report or an error, and a report written back reads the same.
#include "fuzz_check.hpp"

#include "diag/crash_report.hpp"
#include "diag/crash_upload.hpp"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    auto text = fuzz::text(data, size);
    auto report = diag::parse_crash_report(text);
    if (!report) {
        FUZZ_CHECK(!report.error().empty());
        return 0;
    }
    auto written = diag::render_report(*report);
    auto again = diag::parse_crash_report(written);
    FUZZ_CHECK(again.has_value());
    FUZZ_CHECK(diag::render_report(*again) == written);
    FUZZ_CHECK(again->report_id == report->report_id && again->action_log.size() == report->action_log.size());

    // What is sent carries it redacted and still writable as JSON.
    auto redacted = *report;
    redacted.error_message = diag::redact_home(report->error_message, std::string("/home/fulano"));
    FUZZ_CHECK(redacted.error_message.find("/home/fulano") == std::string::npos);
    auto payload = diag::crash_report_payload("id", redacted).dump(-1, ' ', false, nlohmann::json::error_handler_t::replace);
    FUZZ_CHECK(!payload.empty());
    return 0;
}
