#pragma once

#include <cstdint>
#include <optional>
#include <string_view>

namespace diag {

// An RFC 2822 date-time ("Tue, 15 Nov 1994 08:12:31 GMT", "15 Nov 94 08:12 +0200")
// as Unix seconds; nothing when it does not parse. Names are matched without
// regard to case; a day name must agree with the date; the obsolete zone names
// and two- or three-digit years are read as the standard says.
std::optional<int64_t> parse_rfc2822(std::string_view text);

}
