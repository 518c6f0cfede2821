#pragma once

#include <expected>
#include <string>
#include <utility>

// Every fallible operation of the program reports one human-readable text: the
// pages show it as it comes, so the text itself is the interface.
template<class T>
using Result = std::expected<T, std::string>;

using VoidResult = std::expected<void, std::string>;

inline std::unexpected<std::string> make_error(std::string text)
{
    return std::unexpected<std::string>(std::move(text));
}

// Joins an "Erro ao …" prefix with the cause: error_with("Erro ao salvar setting", e)
// gives "Erro ao salvar setting: e".
inline std::unexpected<std::string> error_with(std::string_view prefix, std::string_view cause)
{
    std::string text;
    text.reserve(prefix.size() + 2 + cause.size());
    text.append(prefix).append(": ").append(cause);
    return std::unexpected<std::string>(std::move(text));
}

// g++ 12 has no monadic operations on std::expected, so errors travel by early
// return through these statement expressions.
#define TRY(expr)                                                                   \
    ({                                                                              \
        auto _try_result = (expr);                                                  \
        if (!_try_result)                                                           \
            return std::unexpected<std::string>(std::move(_try_result).error());    \
        std::move(*_try_result);                                                    \
    })

#define TRY_VOID(expr)                                                              \
    do {                                                                            \
        auto _try_result = (expr);                                                  \
        if (!_try_result)                                                           \
            return std::unexpected<std::string>(std::move(_try_result).error());    \
    } while (0)
