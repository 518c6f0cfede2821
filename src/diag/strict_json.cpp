/*
 * Parses JSON while a callback keeps one set of member names for each object still open. The first
 * name repeated within an object is remembered and becomes an error once parsing ends.
 */
#include "diag/strict_json.hpp"

#include <set>
#include <string>
#include <vector>

namespace diag {

Result<nlohmann::ordered_json> parse_json_strict(std::string_view text)
{
    using json = nlohmann::ordered_json;
    // The innermost object is last. In {"a":{"a":1}} the two names fall into different sets and
    // pass; {"a":1,"a":2} is refused.
    std::vector<std::set<std::string>> open_objects;
    std::string duplicate;
    json::parser_callback_t track = [&](int, json::parse_event_t event, json& parsed) {
        switch (event) {
        case json::parse_event_t::object_start:
            open_objects.emplace_back();
            break;
        case json::parse_event_t::object_end:
            if (!open_objects.empty())
                open_objects.pop_back();
            break;
        case json::parse_event_t::key:
            if (!open_objects.empty() && !open_objects.back().insert(parsed.get<std::string>()).second && duplicate.empty())
                duplicate = parsed.get<std::string>();
            break;
        default:
            break;
        }
        // Returning false would make the parser discard the value.
        return true;
    };
    // The JSON reader takes a U+0000 byte for the end of the text, so whatever
    // followed one would be ignored; JSON never holds a raw one.
    if (auto nul = text.find('\0'); nul != std::string_view::npos)
        return make_error("caractere nulo (U+0000) na posição " + std::to_string(nul));
    try {
        json value = json::parse(text.begin(), text.end(), track);
        // Malformed JSON throws before this point, so its error wins over a repeated name.
        if (!duplicate.empty())
            return make_error("campo repetido `" + duplicate + "`");
        return value;
    } catch (const json::exception& e) {
        return make_error(e.what());
    }
}

}
