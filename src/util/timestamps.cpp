/*
 * Turns seconds and nanoseconds since 1970 into RFC 3339 text in UTC by integer arithmetic. The
 * functions that return a string reduce their input to that pair and end in
 * format_rfc3339_utc_into, which splits the seconds into days and time of day, converts the days
 * to a date and writes the digits into the caller's buffer without a terminating zero.
 */
#include "util/timestamps.hpp"

#include <ctime>

namespace util {

namespace {

// Days since 1970-01-01 to a civil date (proleptic Gregorian); pure arithmetic,
// so the signal path may use it where gmtime_r is not allowed.
void civil_from_days(int64_t days, int64_t& year, unsigned& month, unsigned& day)
{
    // Moves day 0 to 0000-03-01, so that a leap day is the last day of a counted year. 1970-01-01
    // gives 719468: era 4, doe 135080, yoe 369, doy 306, mp 10, hence day 1, month 1 and year 369
    // + 1600 + 1.
    days += 719468;
    const int64_t era = (days >= 0 ? days : days - 146096) / 146097;
    const unsigned doe = static_cast<unsigned>(days - era * 146097);
    const unsigned yoe = (doe - doe / 1460 + doe / 36524 - doe / 146096) / 365;
    const unsigned doy = doe - (365 * yoe + yoe / 4 - yoe / 100);
    const unsigned mp = (5 * doy + 2) / 153;
    day = doy - (153 * mp + 2) / 5 + 1;
    month = mp < 10 ? mp + 3 : mp - 9;
    year = static_cast<int64_t>(yoe) + era * 400 + (month <= 2 ? 1 : 0);
}

char* put_digits(char* out, uint64_t value, int width)
{
    for (int i = width - 1; i >= 0; --i) {
        out[i] = static_cast<char>('0' + value % 10);
        value /= 10;
    }
    return out + width;
}

}

size_t format_rfc3339_utc_into(char* out, int64_t seconds, uint32_t nanoseconds)
{
    int64_t days = seconds / 86400;
    int64_t rest = seconds % 86400;
    // Division rounds towards zero, so second -1 leaves rest -1; it becomes 86399 on day -1, which
    // is 1969-12-31T23:59:59.
    if (rest < 0) {
        rest += 86400;
        days -= 1;
    }
    int64_t year;
    unsigned month, day;
    civil_from_days(days, year, month, day);
    // The year field has exactly four digits, and put_digits would drop a sign or a fifth digit.
    if (year < 0)
        year = 0;
    if (year > 9999)
        year = 9999;

    char* p = out;
    p = put_digits(p, static_cast<uint64_t>(year), 4);
    *p++ = '-';
    p = put_digits(p, month, 2);
    *p++ = '-';
    p = put_digits(p, day, 2);
    *p++ = 'T';
    p = put_digits(p, static_cast<uint64_t>(rest / 3600), 2);
    *p++ = ':';
    p = put_digits(p, static_cast<uint64_t>(rest / 60 % 60), 2);
    *p++ = ':';
    p = put_digits(p, static_cast<uint64_t>(rest % 60), 2);
    nanoseconds %= 1000000000u;
    if (nanoseconds != 0) {
        *p++ = '.';
        // 500000000 is written as .500, 250000 as .000250 and 1500 as .000001500.
        if (nanoseconds % 1000000 == 0)
            p = put_digits(p, nanoseconds / 1000000, 3);
        else if (nanoseconds % 1000 == 0)
            p = put_digits(p, nanoseconds / 1000, 6);
        else
            p = put_digits(p, nanoseconds, 9);
    }
    for (char c : { '+', '0', '0', ':', '0', '0' })
        *p++ = c;
    return static_cast<size_t>(p - out);
}

std::string format_rfc3339_utc(int64_t seconds, uint32_t nanoseconds)
{
    char buffer[RFC3339_MAX];
    size_t length = format_rfc3339_utc_into(buffer, seconds, nanoseconds);
    return std::string(buffer, length);
}

std::string rfc3339_utc_now()
{
    timespec now {};
    clock_gettime(CLOCK_REALTIME, &now);
    return format_rfc3339_utc(now.tv_sec, static_cast<uint32_t>(now.tv_nsec));
}

std::string rfc3339_utc(std::chrono::system_clock::time_point when)
{
    using namespace std::chrono;
    auto since_epoch = duration_cast<nanoseconds>(when.time_since_epoch());
    // floor keeps the remainder non-negative before 1970: -0.5 s becomes second -1 plus 500000000
    // ns.
    auto secs = floor<seconds>(since_epoch);
    return format_rfc3339_utc(secs.count(), static_cast<uint32_t>((since_epoch - secs).count()));
}

}
