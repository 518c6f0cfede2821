#pragma once

#include "shell/args.hpp"
#include "util/result.hpp"

#include <nlohmann/json.hpp>

#include <cstdint>
#include <optional>
#include <string>

namespace app {

using json = nlohmann::ordered_json;
using shell::Args;

// A layout area in percent of the projection screen. No range is enforced.
struct AreaRect {
    double top { 0 };
    double left { 0 };
    double width { 0 };
    double height { 0 };

    bool operator==(const AreaRect&) const = default;
};

// Reads an area argument: an object with the four keys (others ignored) or an
// array of exactly four numbers. The error is the reader's message that the
// dispatcher wraps into the invalid-arguments text.
Result<AreaRect> decode_area_rect(const json& value);
json to_json(const AreaRect& area);

// Everything the projection page needs to draw one screen. Value semantics: the
// back end keeps independent copies (current slide, pending payload, the copy
// that carries a paint token).
struct ProjectionPayload {
    std::string title;
    std::string content;
    std::optional<std::string> background;
    std::string item_type;
    std::optional<std::string> title_color;
    std::optional<std::string> lyrics_color;
    std::optional<std::string> title_font;
    std::optional<double> title_size;
    std::optional<std::string> title_weight;
    std::optional<std::string> lyrics_font;
    std::optional<double> lyrics_size;
    std::optional<std::string> lyrics_weight;
    std::optional<std::string> projection_mode;
    std::optional<std::string> image_path;
    bool is_image { false };
    std::optional<bool> is_finished;
    std::optional<std::string> clock_bg_color;
    std::optional<std::string> clock_background;
    std::optional<std::string> clock_position;
    std::optional<AreaRect> title_area;
    std::optional<AreaRect> content_area;
    std::optional<AreaRect> lyrics_area;
    std::optional<AreaRect> bible_title_area;
    std::optional<AreaRect> bible_content_area;
    std::optional<uint64_t> token;         // left out when absent
    std::optional<std::string> transition; // left out when absent
};

// The written form: 24 keys in their fixed order, plus "token" and
// "transition" only when present; floats always with a decimal point, a value
// that is not finite as null.
json to_json(const ProjectionPayload& payload);

// The arguments of project_slide, with the monitor it asks for.
struct SlideRequest {
    std::string monitor;
    ProjectionPayload payload;
};
Result<SlideRequest> decode_project_slide(const Args& args);

// The arguments of project_image: path, monitor and optional transition.
Result<SlideRequest> decode_project_image(const Args& args);

}
