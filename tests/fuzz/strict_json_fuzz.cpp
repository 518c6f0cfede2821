// strict_json: any text parses or is refused; what parses has no member twice
// and reads the same once written; a duplicate member is always refused.
#include "fuzz_check.hpp"

#include "diag/strict_json.hpp"

#include <nlohmann/json.hpp>

#include <set>
#include <vector>

namespace {

// Whether any object of a text names a member twice, from the reader's events.
struct DuplicateFinder : nlohmann::json_sax<nlohmann::json> {
    std::vector<std::set<std::string>> objects;
    bool found { false };
    bool null() override { return true; }
    bool boolean(bool) override { return true; }
    bool number_integer(number_integer_t) override { return true; }
    bool number_unsigned(number_unsigned_t) override { return true; }
    bool number_float(number_float_t, const string_t&) override { return true; }
    bool string(string_t&) override { return true; }
    bool binary(binary_t&) override { return true; }
    bool start_object(std::size_t) override { objects.emplace_back(); return true; }
    bool key(string_t& name) override { found |= !objects.back().insert(name).second; return true; }
    bool end_object() override { objects.pop_back(); return true; }
    bool start_array(std::size_t) override { return true; }
    bool end_array() override { return true; }
    bool parse_error(std::size_t, const std::string&, const nlohmann::detail::exception&) override { return false; }
};

bool has_duplicate(const nlohmann::ordered_json& value)
{
    if (value.is_object()) {
        std::set<std::string> seen;
        for (const auto& [key, member] : value.items())
            if (!seen.insert(key).second || has_duplicate(member))
                return true;
    } else if (value.is_array()) {
        for (const auto& element : value)
            if (has_duplicate(element))
                return true;
    }
    return false;
}

}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    auto text = fuzz::text(data, size);
    auto strict = diag::parse_json_strict(text);
    auto loose = nlohmann::json::parse(text, nullptr, false);
    if (strict) {
        FUZZ_CHECK(!loose.is_discarded());
        FUZZ_CHECK(!has_duplicate(*strict));
        FUZZ_CHECK(text.find('\0') == std::string_view::npos);
        auto written = strict->dump();
        auto again = diag::parse_json_strict(written);
        FUZZ_CHECK(again.has_value() && *again == *strict);
    } else {
        FUZZ_CHECK(!strict.error().empty());
        // Valid JSON is refused only for a member given twice (the loose reader
        // also takes a U+0000 byte for the end of the text).
        if (!loose.is_discarded() && text.find('\0') == std::string_view::npos) {
            DuplicateFinder finder;
            nlohmann::json::sax_parse(text, &finder);
            FUZZ_CHECK(finder.found);
        }
    }
    return 0;
}
