#include "app/command_handlers.hpp"
#include "app/pending.hpp"

namespace app {

Result<json> cmd_remote_start(AppContext&, const Args&)
{
    return not_available("remote_start");
}

Result<json> cmd_remote_stop(AppContext&, const Args&)
{
    return not_available("remote_stop");
}

Result<json> cmd_remote_status(AppContext&, const Args&)
{
    return not_available("remote_status");
}

Result<json> cmd_remote_set_password(AppContext&, const Args&)
{
    return not_available("remote_set_password");
}

Result<json> cmd_remote_set_interface(AppContext&, const Args&)
{
    return not_available("remote_set_interface");
}

Result<json> cmd_remote_list_interfaces(AppContext&, const Args&)
{
    return not_available("remote_list_interfaces");
}

Result<json> cmd_remote_list_devices(AppContext&, const Args&)
{
    return not_available("remote_list_devices");
}

Result<json> cmd_remote_kick_device(AppContext&, const Args&)
{
    return not_available("remote_kick_device");
}

Result<json> cmd_remote_kick_all(AppContext&, const Args&)
{
    return not_available("remote_kick_all");
}

Result<json> cmd_remote_publish_snapshot(AppContext&, const Args&)
{
    return not_available("remote_publish_snapshot");
}

Result<json> cmd_remote_ack(AppContext&, const Args&)
{
    return not_available("remote_ack");
}

}
