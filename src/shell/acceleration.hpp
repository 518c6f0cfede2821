#pragma once

#include <optional>
#include <string>
#include <string_view>

namespace shell {

// How the web views paint: through the GPU (composited layers drawn with GL)
// or in software. A machine whose only GL is the CPU fallback paints slower and
// spends much more memory in every web process through GL, so it paints in
// software; a machine with a real GPU paints through it.
enum class Acceleration { Software, Hardware };

// What the machine's GL offers, as far as a cheap look can tell without
// creating a context.
enum class GpuKind {
    Absent, // no GL device at all (or no GL library)
    SoftwareOnly, // only the CPU rasteriser
    Hardware, // at least one device backed by a kernel GPU driver
};

struct AccelerationChoice {
    Acceleration acceleration { Acceleration::Software };
    // Why, in the words of the start-up line on standard error.
    std::string reason;
};

// The variable that overrides the look at the machine: "never" paints in
// software, "always" through GL, whatever the machine offers. The program's
// only environment variable besides APPIMAGE.
inline constexpr const char* ACCELERATION_VARIABLE = "ORVALEN_HARDWARE_ACCELERATION";

// The choice from the override (the variable's value, when set) and the
// machine's GL. An override with another value is ignored (the reason says so).
// Any thread.
[[nodiscard]] AccelerationChoice choose_acceleration(std::optional<std::string_view> override_value, GpuKind gpu);

}
