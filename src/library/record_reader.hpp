#pragma once

#include "util/result.hpp"

#include <cstdint>
#include <functional>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

// A strict reader for the songs service's lists: a JSON array of records, each
// an object (members in any order, unknown members skipped, a known member twice
// is an error) or an array holding every field in order. Types are checked
// exactly; nothing partial is ever returned.
namespace library::records {

enum class FieldKind {
    Text,         // required string
    OptInt64,     // signed 64-bit integer or null/absent
    OptText,      // string or null/absent
    OptTextList,  // array of strings or null/absent
};

struct FieldSpec {
    std::string_view name;
    FieldKind kind;
};

using Value = std::variant<std::monostate, std::string, int64_t, std::vector<std::string>>;
using Record = std::vector<Value>; // one Value per FieldSpec, in declaration order

// Calls on_record for each record in order. The error is a description of the
// first fault (the JSON reader's own, or which element and member are wrong).
[[nodiscard]] VoidResult read_records(
    std::string_view body, std::span<const FieldSpec> fields, const std::function<void(Record&&)>& on_record);

}
