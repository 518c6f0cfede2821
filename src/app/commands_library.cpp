#include "app/command_handlers.hpp"
#include "app/pending.hpp"

namespace app {

Result<json> cmd_init_database(AppContext&, const Args&)
{
    return not_available("init_database");
}

Result<json> cmd_search_songs(AppContext&, const Args&)
{
    return not_available("search_songs");
}

Result<json> cmd_add_song(AppContext&, const Args&)
{
    return not_available("add_song");
}

Result<json> cmd_update_song(AppContext&, const Args&)
{
    return not_available("update_song");
}

Result<json> cmd_delete_song(AppContext&, const Args&)
{
    return not_available("delete_song");
}

Result<json> cmd_save_setting(AppContext&, const Args&)
{
    return not_available("save_setting");
}

Result<json> cmd_get_last_sync_time(AppContext&, const Args&)
{
    return not_available("get_last_sync_time");
}

Result<json> cmd_set_auto_sync_enabled(AppContext&, const Args&)
{
    return not_available("set_auto_sync_enabled");
}

Result<json> cmd_get_auto_sync_enabled(AppContext&, const Args&)
{
    return not_available("get_auto_sync_enabled");
}

}
