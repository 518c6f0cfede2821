#pragma once

#include "util/result.hpp"

#include <nlohmann/json.hpp>

#include <string>
#include <string_view>

namespace app {

// The answer of a command whose subsystem is not in this build yet: a plain
// error, never a pretended success.
inline Result<nlohmann::ordered_json> not_available(std::string_view name)
{
    return make_error("O comando " + std::string(name) + " ainda não está disponível nesta versão do programa");
}

}
