#include "app/command_handlers.hpp"
#include "app/pending.hpp"

namespace app {

Result<json> cmd_get_monitors(AppContext&, const Args&)
{
    return not_available("get_monitors");
}

Result<json> cmd_project_slide(AppContext&, const Args&)
{
    return not_available("project_slide");
}

Result<json> cmd_project_image(AppContext&, const Args&)
{
    return not_available("project_image");
}

Result<json> cmd_get_current_slide(AppContext&, const Args&)
{
    return not_available("get_current_slide");
}

Result<json> cmd_close_projection(AppContext&, const Args&)
{
    return not_available("close_projection");
}

Result<json> cmd_prewarm_projection(AppContext&, const Args&)
{
    return not_available("prewarm_projection");
}

Result<json> cmd_reset_projection_window(AppContext&, const Args&)
{
    return not_available("reset_projection_window");
}

Result<json> cmd_list_system_fonts(AppContext&, const Args&)
{
    return not_available("list_system_fonts");
}

Result<json> cmd_guide_section_exists(AppContext&, const Args&)
{
    return not_available("guide_section_exists");
}

Result<json> cmd_log_action(AppContext&, const Args&)
{
    return not_available("log_action");
}

Result<json> cmd_report_boot_error(AppContext&, const Args&)
{
    return not_available("report_boot_error");
}

Result<json> cmd_track_event(AppContext&, const Args&)
{
    return not_available("track_event");
}

Result<json> cmd_spike_report(AppContext&, const Args&)
{
    return not_available("spike_report");
}

Result<json> cmd_spike_start(AppContext&, const Args&)
{
    return not_available("spike_start");
}

Result<json> cmd_get_platform(AppContext&, const Args&)
{
    return not_available("get_platform");
}

Result<json> cmd_download_and_replace_exe(AppContext&, const Args&)
{
    return not_available("download_and_replace_exe");
}

Result<json> cmd_launch_and_exit(AppContext&, const Args&)
{
    return not_available("launch_and_exit");
}

Result<json> cmd_cleanup_old_exe(AppContext&, const Args&)
{
    return not_available("cleanup_old_exe");
}

Result<json> cmd_mount_and_open_dmg(AppContext&, const Args&)
{
    return not_available("mount_and_open_dmg");
}

}
