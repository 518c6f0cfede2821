/*
 * Turns the arguments of the two projection commands into a SlideRequest, and a payload back into
 * the JSON that describes one screen. Decoding stops at the first argument that fails and returns
 * its error, so a half-filled request does not reach the caller. Areas have their own reader,
 * which the slide decoder hands to the argument reader for its five area arguments. Writing goes
 * the other way, field by field, and absent optionals become null except for the two trailing
 * keys. The functions share no state beyond the constant list of area keys.
 */
#include "app/projection_payload.hpp"

#include <array>
#include <string_view>

namespace app {

namespace {

// The order counts three times: it is the position of each number in the array form, the index
// area_field() expects, and the order in which missing keys are looked for.
constexpr std::array<std::string_view, 4> AREA_KEYS = { "top", "left", "width", "height" };

// Maps a position in AREA_KEYS to the matching member, so both input forms can fill an area in a
// loop. The cases must follow the order of that list. Index 3 and anything above it land on
// height, so callers keep the index below 4. The pointer is valid as long as the area passed in.
double* area_field(AreaRect& area, size_t index)
{
    switch (index) {
    case 0:
        return &area.top;
    case 1:
        return &area.left;
    case 2:
        return &area.width;
    default:
        return &area.height;
    }
}

// Keeps the key in the output with a null value when the optional is empty, rather than dropping
// it.
template<class T>
json optional_value(const std::optional<T>& value)
{
    return value ? json(*value) : json(nullptr);
}

json optional_area(const std::optional<AreaRect>& area)
{
    return area ? to_json(*area) : json(nullptr);
}

}

Result<AreaRect> decode_area_rect(const json& value)
{
    AreaRect area;
    if (value.is_object()) {
        std::array<bool, 4> seen {};
        // Members are read in the order they come, so a bad value is reported
        // before a missing key.
        for (auto it = value.begin(); it != value.end(); ++it) {
            for (size_t k = 0; k < AREA_KEYS.size(); ++k) {
                // A key outside the list matches no entry, so its value is skipped without being
                // decoded and cannot cause an error.
                if (it.key() != AREA_KEYS[k])
                    continue;
                auto number = shell::decode<double>(it.value());
                if (!number)
                    return make_error(number.error());
                *area_field(area, k) = *number;
                seen[k] = true;
            }
        }
        // Reached once every value present has decoded. The first gap in list order is reported:
        // {"left": 5} names `top`, although width and height are missing too.
        for (size_t k = 0; k < AREA_KEYS.size(); ++k) {
            if (!seen[k])
                return make_error("missing field `" + std::string(AREA_KEYS[k]) + "`");
        }
        return area;
    }
    if (value.is_array()) {
        // Numbers are decoded before the length is judged as a whole. [10, 20] passes two rounds
        // and fails at k = 2 with "invalid length 2", while ["x"] fails on its value first.
        for (size_t k = 0; k < AREA_KEYS.size(); ++k) {
            if (k >= value.size())
                return make_error("invalid length " + std::to_string(value.size()) + ", expected struct AreaRect with 4 elements");
            auto number = shell::decode<double>(value[k]);
            if (!number)
                return make_error(number.error());
            *area_field(area, k) = *number;
        }
        // Extra elements are noticed after the first four decoded well, and are not decoded
        // themselves: five numbers give "invalid length 5".
        if (value.size() > AREA_KEYS.size())
            return make_error("invalid length " + std::to_string(value.size()) + ", expected fewer elements in array");
        return area;
    }
    // Strings, numbers, booleans and null end here, since an area has no scalar form.
    return make_error(shell::invalid_type(value, "struct AreaRect"));
}

json to_json(const AreaRect& area)
{
    json out = json::object();
    out["top"] = area.top;
    out["left"] = area.left;
    out["width"] = area.width;
    out["height"] = area.height;
    return out;
}

// The json type keeps insertion order, so the order of these assignments is the order of the
// written keys; moving a line changes the text produced.
json to_json(const ProjectionPayload& p)
{
    json out = json::object();
    out["title"] = p.title;
    out["content"] = p.content;
    out["background"] = optional_value(p.background);
    out["item_type"] = p.item_type;
    out["title_color"] = optional_value(p.title_color);
    out["lyrics_color"] = optional_value(p.lyrics_color);
    out["title_font"] = optional_value(p.title_font);
    out["title_size"] = optional_value(p.title_size);
    out["title_weight"] = optional_value(p.title_weight);
    out["lyrics_font"] = optional_value(p.lyrics_font);
    out["lyrics_size"] = optional_value(p.lyrics_size);
    out["lyrics_weight"] = optional_value(p.lyrics_weight);
    out["projection_mode"] = optional_value(p.projection_mode);
    out["image_path"] = optional_value(p.image_path);
    out["is_image"] = p.is_image;
    out["is_finished"] = optional_value(p.is_finished);
    out["clock_bg_color"] = optional_value(p.clock_bg_color);
    out["clock_background"] = optional_value(p.clock_background);
    out["clock_position"] = optional_value(p.clock_position);
    out["title_area"] = optional_area(p.title_area);
    out["content_area"] = optional_area(p.content_area);
    out["lyrics_area"] = optional_area(p.lyrics_area);
    out["bible_title_area"] = optional_area(p.bible_title_area);
    out["bible_content_area"] = optional_area(p.bible_content_area);
    // Tested by hand instead of through optional_value(), which would write a null. A payload with
    // a token and no transition therefore has 25 keys.
    if (p.token)
        out["token"] = *p.token;
    if (p.transition)
        out["transition"] = *p.transition;
    return out;
}

Result<SlideRequest> decode_project_slide(const Args& args)
{
    // Arguments are read in the command's parameter order, so the first bad one
    // is the one reported.
    const std::function<Result<AreaRect>(const json&)> area_reader = &decode_area_rect;
    SlideRequest request;
    ProjectionPayload& p = request.payload;
    // TRY leaves the function with the reader's error, so the order of these lines decides which
    // message is seen: with both monitor and title bad, monitor is reported. Fields not read here,
    // such as image_path, is_image, token and transition, keep their defaults.
    request.monitor = TRY(args.required<std::string>("monitor"));
    p.title = TRY(args.required<std::string>("title"));
    p.content = TRY(args.required<std::string>("content"));
    p.background = TRY(args.optional<std::string>("background"));
    p.item_type = TRY(args.required<std::string>("itemType"));
    p.title_color = TRY(args.optional<std::string>("titleColor"));
    p.lyrics_color = TRY(args.optional<std::string>("lyricsColor"));
    p.title_font = TRY(args.optional<std::string>("titleFont"));
    p.title_size = TRY(args.optional<double>("titleSize"));
    p.title_weight = TRY(args.optional<std::string>("titleWeight"));
    p.lyrics_font = TRY(args.optional<std::string>("lyricsFont"));
    p.lyrics_size = TRY(args.optional<double>("lyricsSize"));
    p.lyrics_weight = TRY(args.optional<std::string>("lyricsWeight"));
    p.projection_mode = TRY(args.optional<std::string>("projectionMode"));
    p.is_finished = TRY(args.optional<bool>("isFinished"));
    p.clock_bg_color = TRY(args.optional<std::string>("clockBgColor"));
    p.clock_background = TRY(args.optional<std::string>("clockBackground"));
    p.clock_position = TRY(args.optional<std::string>("clockPosition"));
    // Each area goes through decode_area_rect(), so it may come as an object or as an array, and a
    // malformed one fails the whole request.
    p.title_area = TRY(args.optional_with<AreaRect>("titleArea", area_reader));
    p.content_area = TRY(args.optional_with<AreaRect>("contentArea", area_reader));
    p.lyrics_area = TRY(args.optional_with<AreaRect>("lyricsArea", area_reader));
    p.bible_title_area = TRY(args.optional_with<AreaRect>("bibleTitleArea", area_reader));
    p.bible_content_area = TRY(args.optional_with<AreaRect>("bibleContentArea", area_reader));
    return request;
}

Result<SlideRequest> decode_project_image(const Args& args)
{
    SlideRequest request;
    ProjectionPayload& p = request.payload;
    // The path is read before the monitor, so it is the one reported when both are bad.
    p.image_path = TRY(args.required<std::string>("path"));
    request.monitor = TRY(args.required<std::string>("monitor"));
    p.transition = TRY(args.optional<std::string>("transition"));
    // Set here rather than taken from the caller. Title and content stay empty strings, and the
    // style and area fields stay absent, so they are written as null.
    p.item_type = "image";
    p.is_image = true;
    return request;
}

}
