#pragma once

#include "shell/shell.hpp"
#include "util/result.hpp"

#include <cstdint>
#include <span>

namespace app {

inline constexpr uint32_t WINDOW_ICON_SIZE = 128;

// The program's 512 × 512 PNG icon, embedded at build time (empty when the
// build found none).
std::span<const uint8_t> embedded_icon_png();

// Decodes a PNG (gdk-pixbuf) into 8-bit RGBA. The error is the decoder's text.
Result<shell::Icon> decode_png(std::span<const uint8_t> bytes);

// Resamples RGBA pixels to width × height with a Lanczos filter of radius 3,
// each dimension on its own.
shell::Icon resize_lanczos3(const shell::Icon& source, uint32_t width, uint32_t height);

}
