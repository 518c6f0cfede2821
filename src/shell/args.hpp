#pragma once

#include "util/result.hpp"

#include <nlohmann/json.hpp>

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

// The arguments of one call as a page sends them: the program's commands and the
// shell's built-ins read them through the same reader, so a bad argument gets
// the same text whichever side it reaches.
namespace shell {

using json = nlohmann::ordered_json;

// Decoding of one JSON value into a C++ argument type. The error is the reader's
// message, e.g. "invalid type: string \"12\", expected i64"; Args wraps it into
// "invalid args `key` for command `name`: message".
std::string describe_unexpected(const json& value);
std::string invalid_type(const json& value, std::string_view expected);
std::string invalid_value(const json& value, std::string_view expected);

template<class T>
Result<T> decode(const json& value);

template<>
Result<std::string> decode<std::string>(const json& value);
template<>
Result<int64_t> decode<int64_t>(const json& value);
template<>
Result<uint32_t> decode<uint32_t>(const json& value);
template<>
Result<uint64_t> decode<uint64_t>(const json& value);
template<>
Result<double> decode<double>(const json& value);
template<>
Result<bool> decode<bool>(const json& value);
template<>
Result<json> decode<json>(const json& value);
template<>
Result<std::vector<std::string>> decode<std::vector<std::string>>(const json& value);
template<>
Result<std::vector<int64_t>> decode<std::vector<int64_t>>(const json& value);

// A JSON array read item by item; the first bad item's message is the error.
template<class T>
Result<std::vector<T>> decode_list(const json& value, const std::function<Result<T>(const json&)>& item)
{
    if (!value.is_array())
        return make_error(invalid_type(value, "a sequence"));
    std::vector<T> out;
    out.reserve(value.size());
    for (const auto& element : value) {
        auto decoded = item(element);
        if (!decoded)
            return make_error(decoded.error());
        out.push_back(std::move(*decoded));
    }
    return out;
}

// The arguments of one call. Keys a command does not read are ignored.
class Args {
public:
    Args(const json& object, std::string_view command)
        : m_object(object)
        , m_command(command)
    {
    }

    // The arguments of a call as they arrived: an object, or null for none; any
    // other JSON fails the call before anything runs. `command` must outlive
    // the Args (it is kept as a view).
    static Result<Args> of_call(const json& args, std::string_view command);

    // "command {name} missing required key {key}" when absent; a null value is
    // read like any other and fails unless T takes any JSON.
    template<class T>
    Result<T> required(std::string_view key) const
    {
        return required_with<T>(key, &decode<T>);
    }

    // Absent or null: nullopt.
    template<class T>
    Result<std::optional<T>> optional(std::string_view key) const
    {
        return optional_with<T>(key, &decode<T>);
    }

    template<class T>
    Result<T> required_with(std::string_view key, const std::function<Result<T>(const json&)>& reader) const
    {
        auto it = m_object.find(std::string(key));
        if (it == m_object.end())
            return missing(key);
        auto value = reader(*it);
        if (!value)
            return invalid(key, value.error());
        return std::move(*value);
    }

    template<class T>
    Result<std::optional<T>> optional_with(std::string_view key, const std::function<Result<T>(const json&)>& reader) const
    {
        auto it = m_object.find(std::string(key));
        if (it == m_object.end() || it->is_null())
            return std::optional<T>();
        auto value = reader(*it);
        if (!value)
            return invalid(key, value.error());
        return std::optional<T>(std::move(*value));
    }

    std::string_view command() const { return m_command; }
    const json& raw() const { return m_object; }

    std::unexpected<std::string> missing(std::string_view key) const;
    std::unexpected<std::string> invalid(std::string_view key, std::string_view message) const;

private:
    const json& m_object;
    std::string_view m_command;
};

}
