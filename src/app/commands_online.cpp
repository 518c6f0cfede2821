#include "app/command_handlers.hpp"
#include "app/pending.hpp"

namespace app {

Result<json> cmd_sync_songs_cmd(AppContext&, const Args&)
{
    return not_available("sync_songs_cmd");
}

Result<json> cmd_import_setlist(AppContext&, const Args&)
{
    return not_available("import_setlist");
}

Result<json> cmd_get_cached_audio_path(AppContext&, const Args&)
{
    return not_available("get_cached_audio_path");
}

Result<json> cmd_download_audio(AppContext&, const Args&)
{
    return not_available("download_audio");
}

}
