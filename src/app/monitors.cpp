/*
 * Turns the shell's monitor list into entries with a name, a label and geometry, and an entry into
 * JSON. get_monitors fetches the list and describe_monitors passes each position to the two naming
 * functions, so the fallback names depend on the order of the list.
 */
#include "app/monitors.hpp"

namespace app {

json to_json(const MonitorInfo& monitor)
{
    json out = json::object();
    out["name"] = monitor.name;
    out["label"] = monitor.label;
    out["width"] = monitor.width;
    out["height"] = monitor.height;
    out["scale_factor"] = monitor.scale_factor;
    out["position_x"] = monitor.position_x;
    out["position_y"] = monitor.position_y;
    return out;
}

std::string monitor_name(const std::optional<std::string>& reported, size_t index)
{
    if (reported)
        return *reported;
    return "monitor-" + std::to_string(index);
}

std::string monitor_friendly_name(const std::optional<std::string>& reported, size_t index)
{
    // People count from one, the stable name from zero: an unnamed monitor at index 0 is
    // "monitor-0" with the label "Monitor 1".
    if (!reported)
        return "Monitor " + std::to_string(index + 1);
    const std::string& name = *reported;
    bool handle = name.size() >= 2 && name.starts_with("0x");
    // The escaped literal is four characters long, two backslashes, a dot and a backslash.
    bool device_path = name.size() >= 4 && name.starts_with("\\\\.\\");
    if (handle || device_path)
        return "Monitor " + std::to_string(index + 1);
    return name;
}

std::vector<MonitorInfo> describe_monitors(const std::vector<shell::Monitor>& monitors)
{
    std::vector<MonitorInfo> out;
    out.reserve(monitors.size());
    for (size_t i = 0; i < monitors.size(); ++i) {
        const auto& m = monitors[i];
        MonitorInfo info;
        info.name = monitor_name(m.name, i);
        // An unnamed first monitor of 1920 by 1080 gets "Monitor 1 (1920x1080)".
        info.label = monitor_friendly_name(m.name, i) + " (" + std::to_string(m.width) + "x" + std::to_string(m.height) + ")";
        info.width = m.width;
        info.height = m.height;
        info.scale_factor = m.scale_factor;
        info.position_x = m.x;
        info.position_y = m.y;
        out.push_back(std::move(info));
    }
    return out;
}

Result<std::vector<MonitorInfo>> get_monitors(shell::Shell& shell)
{
    auto monitors = TRY(shell.available_monitors());
    return describe_monitors(monitors);
}

}
