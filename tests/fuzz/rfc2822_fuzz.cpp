// The Date header of the clock-skew probe: any text reads as a date or as
// nothing, a date written back in the standard form reads the same, and only a
// 204 with a readable Date makes a skew.
#include "fuzz_check.hpp"

#include "diag/channel.hpp"
#include "diag/rfc2822.hpp"

#include <ctime>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    auto text = fuzz::text(data, size);
    auto seconds = diag::parse_rfc2822(text);
    if (seconds) {
        std::time_t time = static_cast<std::time_t>(*seconds);
        std::tm utc {};
        if (*seconds >= 0 && *seconds < 253402300800 && ::gmtime_r(&time, &utc)) {
            char written[64];
            std::strftime(written, sizeof written, "%a, %d %b %Y %H:%M:%S +0000", &utc);
            auto again = diag::parse_rfc2822(written);
            FUZZ_CHECK(again.has_value());
            FUZZ_CHECK(*again == *seconds);
        }
    }
    std::vector<net::Header> headers { { "Date", std::string(text) } };
    auto now = std::chrono::system_clock::time_point(std::chrono::seconds(1700000000));
    auto skew = diag::updater::clock_skew_from_probe(204, headers, now);
    if (skew)
        FUZZ_CHECK(seconds.has_value() && *skew == *seconds - 1700000000);
    FUZZ_CHECK(!diag::updater::clock_skew_from_probe(200, headers, now));
    return 0;
}
