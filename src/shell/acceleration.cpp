/*
 * Turns the override and the GPU kind into a paint mode with a Portuguese reason: "never" and
 * "always" decide alone, and otherwise only a hardware GPU gives Hardware.
 */
#include "shell/acceleration.hpp"

namespace shell {

namespace {

AccelerationChoice from_machine(GpuKind gpu, std::string prefix)
{
    switch (gpu) {
    case GpuKind::Hardware:
        return { Acceleration::Hardware, prefix + "GPU encontrada" };
    case GpuKind::SoftwareOnly:
        return { Acceleration::Software, prefix + "só GL em software" };
    case GpuKind::Absent:
        break;
    }
    return { Acceleration::Software, prefix + "nenhum GL" };
}

}

AccelerationChoice choose_acceleration(std::optional<std::string_view> override_value, GpuKind gpu)
{
    if (!override_value || override_value->empty())
        return from_machine(gpu, "");
    if (*override_value == "never")
        return { Acceleration::Software, std::string(ACCELERATION_VARIABLE) + "=never" };
    if (*override_value == "always")
        return { Acceleration::Hardware, std::string(ACCELERATION_VARIABLE) + "=always" };
    // The match is case-sensitive: "Always" without any GL ends up here and gives Software, with
    // the notice put before the machine's reason.
    return from_machine(gpu, std::string(ACCELERATION_VARIABLE) + " ignorada (use never ou always); ");
}

}
