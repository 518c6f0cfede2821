/*
 * Turns an RFC 2822 date text into seconds since 1970-01-01 UTC, or nothing if any part is
 * malformed. The text is split into words, which are checked by position: an optional day name
 * with its comma, then day, month, year, time and zone. The calendar helpers then give the day
 * count, which also serves to check the day name.
 */
#include "diag/rfc2822.hpp"

#include <strings.h>

#include <array>
#include <string>
#include <vector>

namespace diag {

namespace {

constexpr std::array<const char*, 7> DAY_NAMES = { "Mon", "Tue", "Wed", "Thu", "Fri", "Sat", "Sun" };
constexpr std::array<const char*, 12> MONTH_NAMES = { "Jan", "Feb", "Mar", "Apr", "May", "Jun", "Jul", "Aug", "Sep", "Oct", "Nov", "Dec" };

bool equals_nocase(std::string_view a, const char* b)
{
    std::string_view bv(b);
    return a.size() == bv.size() && strncasecmp(a.data(), b, a.size()) == 0;
}

// Days since 1970-01-01 of a proleptic Gregorian date.
int64_t days_from_civil(int64_t y, unsigned m, unsigned d)
{
    // Counts years from March, so that the leap day comes last and the month formula needs no
    // special case. For 1970-01-01 the year becomes 1969, era 4, year of era 369, day of year 306;
    // the sum is 719468, and subtracting the constant gives 0.
    y -= m <= 2;
    const int64_t era = (y >= 0 ? y : y - 399) / 400;
    const unsigned yoe = static_cast<unsigned>(y - era * 400);
    const unsigned doy = (153 * (m > 2 ? m - 3 : m + 9) + 2) / 5 + d - 1;
    const unsigned doe = yoe * 365 + yoe / 4 - yoe / 100 + doy;
    return era * 146097 + static_cast<int64_t>(doe) - 719468;
}

bool is_leap(int64_t y)
{
    return (y % 4 == 0 && y % 100 != 0) || y % 400 == 0;
}

unsigned days_in_month(int64_t y, unsigned m)
{
    static constexpr unsigned DAYS[] = { 31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31 };
    // `m` must be 1 to 12; the caller has refused month 0 before it gets here.
    return m == 2 && is_leap(y) ? 29 : DAYS[m - 1];
}

// Takes digits alone, so a sign or blank is refused. The largest limit in use is 9 digits, which
// cannot overflow the 64-bit value.
std::optional<int64_t> number(std::string_view text, size_t min_digits, size_t max_digits)
{
    if (text.size() < min_digits || text.size() > max_digits)
        return std::nullopt;
    int64_t value = 0;
    for (char c : text) {
        if (c < '0' || c > '9')
            return std::nullopt;
        value = value * 10 + (c - '0');
    }
    return value;
}

// Words separated by blanks, with comments in parentheses dropped and a comma
// after the day name kept as a word of its own.
std::optional<std::vector<std::string>> tokens(std::string_view text)
{
    std::vector<std::string> out;
    std::string current;
    int depth = 0;
    auto flush = [&] {
        if (!current.empty())
            out.push_back(std::move(current));
        // A moved-from string has an unspecified value, so it is cleared before the next word is
        // gathered.
        current.clear();
    };
    for (char c : text) {
        // The depth count lets comments nest. Since a comment flushes the word before it, it also
        // separates words, as a blank does.
        if (depth > 0) {
            if (c == '(')
                ++depth;
            else if (c == ')')
                --depth;
            continue;
        }
        if (c == '(') {
            flush();
            depth = 1;
        } else if (c == ' ' || c == '\t' || c == '\r' || c == '\n') {
            flush();
        } else if (c == ',') {
            flush();
            out.emplace_back(",");
        } else {
            current += c;
        }
    }
    // A comment that is never closed makes the whole text invalid.
    if (depth != 0)
        return std::nullopt;
    flush();
    return out;
}

std::optional<int64_t> zone_offset_seconds(std::string_view zone)
{
    if (zone.size() == 5 && (zone[0] == '+' || zone[0] == '-')) {
        auto hours = number(zone.substr(1, 2), 2, 2);
        auto minutes = number(zone.substr(3, 2), 2, 2);
        if (!hours || !minutes || *minutes > 59)
            return std::nullopt;
        // "-0330" is 3 * 3600 + 30 * 60 = 12600, returned as -12600.
        int64_t offset = *hours * 3600 + *minutes * 60;
        return zone[0] == '-' ? -offset : offset;
    }
    struct Named {
        const char* name;
        int hours;
    };
    static constexpr Named NAMED[] = { { "UT", 0 }, { "GMT", 0 }, { "EST", -5 }, { "EDT", -4 }, { "CST", -6 },
        { "CDT", -5 }, { "MST", -7 }, { "MDT", -6 }, { "PST", -8 }, { "PDT", -7 } };
    for (const auto& named : NAMED) {
        if (equals_nocase(zone, named.name))
            return int64_t { named.hours } * 3600;
    }
    // Military zones carry no reliable meaning and count as UTC.
    if (zone.size() == 1) {
        // Setting bit 0x20 turns an ASCII capital into its small letter; J is left out and
        // refused.
        char c = static_cast<char>(zone[0] | 0x20);
        if (c >= 'a' && c <= 'z' && c != 'j')
            return 0;
    }
    return std::nullopt;
}

}

std::optional<int64_t> parse_rfc2822(std::string_view text)
{
    auto words = tokens(text);
    if (!words)
        return std::nullopt;
    size_t i = 0;
    std::optional<unsigned> weekday;
    if (words->size() >= 2 && (*words)[1] == ",") {
        for (unsigned d = 0; d < DAY_NAMES.size(); ++d) {
            if (equals_nocase((*words)[0], DAY_NAMES[d]))
                weekday = d;
        }
        if (!weekday)
            return std::nullopt;
        i = 2;
    }
    // Exactly five words must remain, so trailing text is refused and the indexing below stays in
    // range.
    if (words->size() != i + 5)
        return std::nullopt;
    auto day = number((*words)[i], 1, 2);
    unsigned month = 0;
    for (unsigned m = 0; m < MONTH_NAMES.size(); ++m) {
        if (equals_nocase((*words)[i + 1], MONTH_NAMES[m]))
            month = m + 1;
    }
    auto year = number((*words)[i + 2], 2, 9);
    if (!day || month == 0 || !year)
        return std::nullopt;
    // Short years are widened by their digit count: 49 becomes 2049, 50 becomes 1950, and the
    // three-digit 100 becomes 2000. This has to come before the day check, which depends on leap
    // years.
    if ((*words)[i + 2].size() == 2)
        *year += *year < 50 ? 2000 : 1900;
    else if ((*words)[i + 2].size() == 3)
        *year += 1900;
    if (*day < 1 || *day > days_in_month(*year, month))
        return std::nullopt;

    std::string_view time = (*words)[i + 3];
    auto first = time.find(':');
    if (first == std::string_view::npos)
        return std::nullopt;
    auto second = time.find(':', first + 1);
    auto hour = number(time.substr(0, first), 2, 2);
    // Without a second colon the minutes run to the end of the text and the seconds stay 0.
    auto minute = number(time.substr(first + 1, second == std::string_view::npos ? std::string_view::npos : second - first - 1), 2, 2);
    std::optional<int64_t> seconds = 0;
    if (second != std::string_view::npos)
        seconds = number(time.substr(second + 1), 2, 2);
    // Second 60 is let through for leap seconds and counts as the first second of the next minute.
    if (!hour || !minute || !seconds || *hour > 23 || *minute > 59 || *seconds > 60)
        return std::nullopt;

    auto offset = zone_offset_seconds((*words)[i + 4]);
    if (!offset)
        return std::nullopt;

    int64_t days = days_from_civil(*year, month, static_cast<unsigned>(*day));
    // The remainder is negative for dates before 1970, hence the added 7. A day name that does not
    // fit the date makes the text invalid.
    if (weekday) {
        // 1970-01-01 was a Thursday (index 3 from Monday).
        int64_t computed = ((days % 7) + 7 + 3) % 7;
        if (computed != *weekday)
            return std::nullopt;
    }
    // The offset is subtracted because local time east of UTC is ahead: 02:00:00 +0200 on 1
    // January 1970 gives 7200 - 7200 = 0.
    return days * 86400 + *hour * 3600 + *minute * 60 + *seconds - *offset;
}

}
