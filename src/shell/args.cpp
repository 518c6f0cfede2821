/*
 * Turns the JSON arguments of a call into C++ values, or into an error text that says what was
 * found and what was expected. The decode specialisations check the JSON type of one value and
 * return the bare message; Args finds the value by key and wraps that message with the key and the
 * command. Integer types share decode_integer, which also checks the range, and the list types go
 * through decode_list with the matching single-value decoder.
 */
#include "shell/args.hpp"

#include <cmath>
#include <limits>

namespace shell {

namespace {

std::string format_double(double value)
{
    // The JSON writer picks a short text that reads back as the same number: 0.5 comes out as 0.5,
    // where std::to_string would give 0.500000.
    json j = value;
    return j.dump();
}

}

std::string describe_unexpected(const json& value)
{
    switch (value.type()) {
    case json::value_t::null:
        return "null";
    case json::value_t::boolean:
        return std::string("boolean `") + (value.get<bool>() ? "true" : "false") + "`";
    case json::value_t::number_integer:
        return "integer `" + std::to_string(value.get<int64_t>()) + "`";
    case json::value_t::number_unsigned:
        return "integer `" + std::to_string(value.get<uint64_t>()) + "`";
    case json::value_t::number_float:
        return "floating point `" + format_double(value.get<double>()) + "`";
    case json::value_t::string:
        // The replace handler puts U+FFFD in place of invalid UTF-8; with the default strict
        // handler dump() would throw while an error message is being built.
        return "string " + value.dump(-1, ' ', false, json::error_handler_t::replace);
    case json::value_t::array:
        return "sequence";
    case json::value_t::object:
        return "map";
    default:
        return "value";
    }
}

std::string invalid_type(const json& value, std::string_view expected)
{
    return "invalid type: " + describe_unexpected(value) + ", expected " + std::string(expected);
}

std::string invalid_value(const json& value, std::string_view expected)
{
    return "invalid value: " + describe_unexpected(value) + ", expected " + std::string(expected);
}

namespace {

template<class T>
Result<T> decode_integer(const json& value, std::string_view expected)
{
    // Must come before the is_number_integer test, which is also true for unsigned values: read as
    // int64_t, 18446744073709551615 would turn into -1.
    if (value.is_number_unsigned()) {
        uint64_t v = value.get<uint64_t>();
        if (v > static_cast<uint64_t>(std::numeric_limits<T>::max()))
            return make_error(invalid_value(value, expected));
        return static_cast<T>(v);
    }
    if (value.is_number_integer()) {
        int64_t v = value.get<int64_t>();
        if constexpr (std::is_unsigned_v<T>) {
            // The sign is tested before the cast, because -1 cast to uint64_t is the largest value
            // and would pass the u64 limit. For u32, 4294967295 is accepted and 4294967296 is
            // refused.
            if (v < 0 || static_cast<uint64_t>(v) > static_cast<uint64_t>(std::numeric_limits<T>::max()))
                return make_error(invalid_value(value, expected));
        } else {
            if (v < static_cast<int64_t>(std::numeric_limits<T>::min()) || v > static_cast<int64_t>(std::numeric_limits<T>::max()))
                return make_error(invalid_value(value, expected));
        }
        return static_cast<T>(v);
    }
    // A float lands here even when it is whole: 3.0 is a type error, not 3.
    return make_error(invalid_type(value, expected));
}

}

template<>
Result<std::string> decode<std::string>(const json& value)
{
    if (!value.is_string())
        return make_error(invalid_type(value, "a string"));
    return value.get<std::string>();
}

template<>
Result<int64_t> decode<int64_t>(const json& value)
{
    return decode_integer<int64_t>(value, "i64");
}

template<>
Result<uint32_t> decode<uint32_t>(const json& value)
{
    return decode_integer<uint32_t>(value, "u32");
}

template<>
Result<uint64_t> decode<uint64_t>(const json& value)
{
    return decode_integer<uint64_t>(value, "u64");
}

template<>
Result<double> decode<double>(const json& value)
{
    if (!value.is_number())
        return make_error(invalid_type(value, "f64"));
    // Integers pass too and are converted, so 3 reads as 3.0.
    return value.get<double>();
}

template<>
Result<bool> decode<bool>(const json& value)
{
    if (!value.is_boolean())
        return make_error(invalid_type(value, "a boolean"));
    return value.get<bool>();
}

template<>
Result<json> decode<json>(const json& value)
{
    return value;
}

template<>
Result<std::vector<std::string>> decode<std::vector<std::string>>(const json& value)
{
    return decode_list<std::string>(value, &decode<std::string>);
}

template<>
Result<std::vector<int64_t>> decode<std::vector<int64_t>>(const json& value)
{
    return decode_list<int64_t>(value, &decode<int64_t>);
}

Result<Args> Args::of_call(const json& args, std::string_view command)
{
    // Static because Args keeps a reference to its object, which must outlive this call.
    static const json empty = json::object();
    if (args.is_null())
        return Args(empty, command);
    if (!args.is_object())
        return make_error("invalid args `args` for command `" + std::string(command) + "`: " + invalid_type(args, "a map"));
    return Args(args, command);
}

std::unexpected<std::string> Args::missing(std::string_view key) const
{
    return make_error("command " + std::string(m_command) + " missing required key " + std::string(key));
}

std::unexpected<std::string> Args::invalid(std::string_view key, std::string_view message) const
{
    return make_error("invalid args `" + std::string(key) + "` for command `" + std::string(m_command) + "`: " + std::string(message));
}

}
