#include "app/command_handlers.hpp"
#include "app/pending.hpp"

namespace app {

Result<json> cmd_check_crash_report(AppContext&, const Args&)
{
    return not_available("check_crash_report");
}

Result<json> cmd_dismiss_crash_report(AppContext&, const Args&)
{
    return not_available("dismiss_crash_report");
}

Result<json> cmd_send_crash_report(AppContext&, const Args&)
{
    return not_available("send_crash_report");
}

Result<json> cmd_flush_telemetry(AppContext&, const Args&)
{
    return not_available("flush_telemetry");
}

Result<json> cmd_send_feedback(AppContext&, const Args&)
{
    return not_available("send_feedback");
}

Result<json> cmd_check_connectivity(AppContext&, const Args&)
{
    return not_available("check_connectivity");
}

Result<json> cmd_get_clock_skew_secs(AppContext&, const Args&)
{
    return not_available("get_clock_skew_secs");
}

Result<json> cmd_check_channel_update(AppContext&, const Args&)
{
    return not_available("check_channel_update");
}

Result<json> cmd_download_and_replace_appimage(AppContext&, const Args&)
{
    return not_available("download_and_replace_appimage");
}

Result<json> cmd_download_dmg(AppContext&, const Args&)
{
    return not_available("download_dmg");
}

}
