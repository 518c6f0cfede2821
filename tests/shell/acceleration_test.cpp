/*
 * Checks how the detected GPU kind and an optional override text together choose between hardware
 * and software painting. Each case also looks for a fragment of the reason, so the explanation
 * must match the decision.
 */
#include "shell/acceleration.hpp"

#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <string_view>

namespace {

using shell::Acceleration;
using shell::GpuKind;

struct Case {
    const char* name;
    std::optional<std::string_view> override_value;
    GpuKind gpu;
    Acceleration expected;
    const char* reason_holds;
};

// An exact "always" or "never" beats the detected GPU. Any other non-empty text leaves the choice
// to the machine: "Always" with no GL still gives Software, and the reason says the value was
// ignored.
TEST(AccelerationTest, MachineAndOverrideDecide)
{
    const Case cases[] = {
        { "a GPU paints through GL", std::nullopt, GpuKind::Hardware, Acceleration::Hardware, "GPU" },
        { "the CPU rasteriser alone paints in software", std::nullopt, GpuKind::SoftwareOnly, Acceleration::Software, "software" },
        { "no GL paints in software", std::nullopt, GpuKind::Absent, Acceleration::Software, "nenhum GL" },
        { "an empty override is no override", std::string_view(""), GpuKind::Hardware, Acceleration::Hardware, "GPU" },
        { "never wins over a GPU", std::string_view("never"), GpuKind::Hardware, Acceleration::Software, "=never" },
        { "always wins over software GL", std::string_view("always"), GpuKind::SoftwareOnly, Acceleration::Hardware, "=always" },
        { "an unknown value is ignored and said so", std::string_view("sim"), GpuKind::SoftwareOnly, Acceleration::Software, "ignorada" },
        { "values are exact", std::string_view("Always"), GpuKind::Absent, Acceleration::Software, "ignorada" },
    };
    for (const auto& c : cases) {
        auto choice = shell::choose_acceleration(c.override_value, c.gpu);
        EXPECT_EQ(choice.acceleration, c.expected) << c.name;
        // Only a fragment is compared, so the rest of the wording can change freely.
        EXPECT_NE(choice.reason.find(c.reason_holds), std::string::npos) << c.name << ": " << choice.reason;
    }
}

}
