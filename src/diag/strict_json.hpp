#pragma once

#include "util/result.hpp"

#include <nlohmann/json.hpp>

#include <string_view>

namespace diag {

// Parses a JSON document that records of the back end read field by field: a
// member given twice in any object is an error (the reader could otherwise take
// either value), like malformed JSON. The error is the reader's text.
Result<nlohmann::ordered_json> parse_json_strict(std::string_view text);

}
