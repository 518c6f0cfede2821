#include "util/paths.hpp"

#include <system_error>

namespace util {

Result<std::filesystem::path> executable_dir()
{
    std::error_code ec;
    auto exe = std::filesystem::read_symlink("/proc/self/exe", ec);
    if (ec)
        return make_error("não foi possível localizar o executável: " + ec.message());
    return exe.parent_path();
}

}
