/*
 * Builds the data directory's path from the home directory, sending a null home through the same
 * error as an empty one.
 */
#include "db/app_dir.hpp"

#include <glib.h>

namespace db {

Result<std::filesystem::path> app_dir_for_home(const std::filesystem::path& home)
{
    if (home.empty())
        return make_error(NO_HOME_TEXT);
    return home / APP_DIR_NAME;
}

Result<std::filesystem::path> get_app_dir()
{
    const char* home = g_get_home_dir();
    return app_dir_for_home(home ? std::filesystem::path(home) : std::filesystem::path());
}

}
