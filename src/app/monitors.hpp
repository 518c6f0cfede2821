#pragma once

#include "shell/shell.hpp"
#include "util/result.hpp"

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace app {

using json = nlohmann::ordered_json;

// One entry of the monitor list, geometry in physical pixels.
struct MonitorInfo {
    std::string name;
    std::string label;
    uint32_t width { 0 };
    uint32_t height { 0 };
    double scale_factor { 1.0 };
    int32_t position_x { 0 };
    int32_t position_y { 0 };
};

json to_json(const MonitorInfo& monitor);

// The stable name of the monitor at zero-based position index: its reported
// name, or "monitor-{index}" when it reports none. prewarm_projection names
// monitors the same way.
std::string monitor_name(const std::optional<std::string>& reported, size_t index);

// The display name in the label: "Monitor {index + 1}" when there is no name or
// it looks like a handle ("0x…") or a device path ("\\.\…"), else the name.
std::string monitor_friendly_name(const std::optional<std::string>& reported, size_t index);

std::vector<MonitorInfo> describe_monitors(const std::vector<shell::Monitor>& monitors);

// get_monitors. Main thread.
Result<std::vector<MonitorInfo>> get_monitors(shell::Shell& shell);

}
