/*
 * Tests the path from a command's JSON arguments, through the decoders, to the payload JSON. The
 * decoders take camelCase keys and the output uses snake_case, so most tests decode a set of
 * arguments and inspect what to_json writes. Error cases compare the whole message, which names
 * the command and the offending key. Key order and number format are checked through dumped text
 * or key lists, since comparing values alone would not show them.
 */
#include "app/projection_payload.hpp"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

namespace {

using json = nlohmann::ordered_json;

Result<app::SlideRequest> slide_from(const json& args)
{
    // The command name given here is the one quoted in the expected error messages.
    return app::decode_project_slide(shell::Args(args, "project_slide"));
}

json minimal_args()
{
    // Holds no optional argument. Tests add, replace or erase a key in their own copy, so each
    // error case has a single cause.
    return json { { "monitor", "HDMI-1" }, { "title", "T" }, { "content", "C" }, { "itemType", "song" } };
}

std::vector<std::string> keys_of(const json& object)
{
    // Relies on ordered_json iterating in insertion order; a plain nlohmann::json would sort the
    // keys and hide a wrong order.
    std::vector<std::string> out;
    for (auto it = object.begin(); it != object.end(); ++it)
        out.push_back(it.key());
    return out;
}

TEST(ProjectionPayload, AMinimalSlideHas24KeysAllOptionalNull)
{
    auto request = slide_from(minimal_args());
    ASSERT_TRUE(request) << request.error();
    EXPECT_EQ(request->monitor, "HDMI-1");
    // Absent options are written as null rather than left out, while is_image is false. Comparing
    // the dump fixes the order of the keys too.
    EXPECT_EQ(app::to_json(request->payload).dump(),
        R"({"title":"T","content":"C","background":null,"item_type":"song","title_color":null,"lyrics_color":null,)"
        R"("title_font":null,"title_size":null,"title_weight":null,"lyrics_font":null,"lyrics_size":null,"lyrics_weight":null,)"
        R"("projection_mode":null,"image_path":null,"is_image":false,"is_finished":null,"clock_bg_color":null,)"
        R"("clock_background":null,"clock_position":null,"title_area":null,"content_area":null,"lyrics_area":null,)"
        R"("bible_title_area":null,"bible_content_area":null})");
}

TEST(ProjectionPayload, EveryArgumentLandsInItsField)
{
    json args = minimal_args();
    // update adds these keys to the four required ones, so the decoder sees both sets together.
    args.update(json {
        { "background", "" },
        { "titleColor", "#fff" },
        { "lyricsColor", "#eee" },
        { "titleFont", "Inter" },
        { "titleSize", 11 },
        { "titleWeight", "bold" },
        { "lyricsFont", "Arial" },
        { "lyricsSize", 40.5 },
        { "lyricsWeight", "400" },
        { "projectionMode", "subtitle" },
        { "isFinished", true },
        { "clockBgColor", "#000" },
        { "clockBackground", "/bg.png" },
        { "clockPosition", "center" },
        { "titleArea", json::array({ 0, 0, 100, 11 }) },
        { "contentArea", json { { "height", 4 }, { "width", 3 }, { "left", 2 }, { "top", 1 }, { "right", 9 } } },
        { "lyricsArea", nullptr },
        { "unknownKey", "ignored" },
    });
    auto request = slide_from(args);
    ASSERT_TRUE(request) << request.error();
    json out = app::to_json(request->payload);
    EXPECT_EQ(out["background"], "") << "an empty text is a value, not nothing";
    // Sizes are held as doubles, so the integer 11 comes out as 11.0.
    EXPECT_EQ(out["title_size"].dump(), "11.0");
    EXPECT_EQ(out["lyrics_size"].dump(), "40.5");
    EXPECT_EQ(out["is_finished"], true);
    EXPECT_EQ(out["projection_mode"], "subtitle");
    EXPECT_EQ(out["clock_position"], "center");
    // An array is read as top, left, width, height, so its third number, 100, is the width.
    EXPECT_EQ(out["title_area"].dump(), R"({"top":0.0,"left":0.0,"width":100.0,"height":11.0})");
    // An object is read by key name: the input order (height first) does not matter, and the extra
    // "right" is dropped.
    EXPECT_EQ(out["content_area"].dump(), R"({"top":1.0,"left":2.0,"width":3.0,"height":4.0})");
    // An explicit null argument gives the same result as an absent one.
    EXPECT_TRUE(out["lyrics_area"].is_null());
    // Still 24 keys: the unknown argument was accepted without an error and added nothing to the
    // output.
    EXPECT_EQ(out.size(), 24u);
}

TEST(ProjectionPayload, AreaFormsAndTheirErrors)
{
    struct Case {
        const char* name;
        json area;
        const char* error; // nullptr: accepted as {0, 0, 100, 11}
    };
    // Arrays must have exactly four elements, while objects may carry extra keys. When several
    // keys are missing, the error names the first in field order: with only height and width
    // given, that is `top`, not `left`.
    const Case cases[] = {
        { "array", json::array({ 0, 0, 100, 11 }), nullptr },
        { "object", json { { "top", 0 }, { "left", 0 }, { "width", 100 }, { "height", 11 } }, nullptr },
        { "object with an extra key", json { { "top", 0 }, { "left", 0 }, { "width", 100 }, { "height", 11 }, { "right", 5 } }, nullptr },
        { "fractions", json::array({ 0.0, 0.0, 100.0, 11.0 }), nullptr },
        { "three elements", json::array({ 0, 0, 100 }), "invalid length 3, expected struct AreaRect with 4 elements" },
        { "five elements", json::array({ 0, 0, 100, 11, 1 }), "invalid length 5, expected fewer elements in array" },
        { "missing height", json { { "top", 0 }, { "left", 0 }, { "width", 100 } }, "missing field `height`" },
        { "missing two keys names the first", json { { "height", 0 }, { "width", 0 } }, "missing field `top`" },
        { "text member", json { { "top", "0" }, { "left", 0 }, { "width", 100 }, { "height", 11 } }, "invalid type: string \"0\", expected f64" },
        { "text element", json::array({ 0, true, 100, 11 }), "invalid type: boolean `true`, expected f64" },
        { "text", "0,0,100,11", "invalid type: string \"0,0,100,11\", expected struct AreaRect" },
        { "number", 5, "invalid type: integer `5`, expected struct AreaRect" },
        { "boolean", false, "invalid type: boolean `false`, expected struct AreaRect" },
    };
    for (const auto& c : cases) {
        json args = minimal_args();
        // One area argument is enough to vary here; its key then appears in the expected error
        // prefix.
        args["titleArea"] = c.area;
        auto request = slide_from(args);
        if (!c.error) {
            ASSERT_TRUE(request) << c.name << ": " << request.error();
            EXPECT_EQ(request->payload.title_area, (app::AreaRect { 0, 0, 100, 11 })) << c.name;
        } else {
            ASSERT_FALSE(request) << c.name;
            // The table holds only the end of each message; the prefix naming the argument and
            // command is the same for every rejected form.
            EXPECT_EQ(request.error(), std::string("invalid args `titleArea` for command `project_slide`: ") + c.error) << c.name;
        }
    }
}

TEST(ProjectionPayload, RequiredArgumentsAndTypes)
{
    struct Case {
        const char* name;
        json args;
        const char* error;
    };
    json no_monitor = minimal_args();
    no_monitor.erase("monitor");
    json no_item_type = minimal_args();
    no_item_type.erase("itemType");
    json size_text = minimal_args();
    size_text["titleSize"] = "40";
    json finished_text = minimal_args();
    finished_text["isFinished"] = "true";
    // A missing key and a wrong type use different wordings. Text is not converted, so "40" is
    // refused as a size and "true" as a flag.
    const Case cases[] = {
        { "monitor missing", no_monitor, "command project_slide missing required key monitor" },
        { "itemType missing", no_item_type, "command project_slide missing required key itemType" },
        { "size as text", size_text, "invalid args `titleSize` for command `project_slide`: invalid type: string \"40\", expected f64" },
        { "flag as text", finished_text, "invalid args `isFinished` for command `project_slide`: invalid type: string \"true\", expected a boolean" },
    };
    for (const auto& c : cases) {
        auto request = slide_from(c.args);
        ASSERT_FALSE(request) << c.name;
        EXPECT_EQ(request.error(), c.error) << c.name;
    }
}

TEST(ProjectionPayload, TokenAndTransitionComeLastAndOnlyWhenPresent)
{
    json args = { { "path", "/img/a.png" }, { "monitor", "HDMI-1" } };
    auto plain = app::decode_project_image(shell::Args(args, "project_image"));
    ASSERT_TRUE(plain);
    json out = app::to_json(plain->payload);
    // An absent transition leaves its key out altogether, unlike the other options, which are
    // written as null.
    EXPECT_EQ(out.size(), 24u);
    EXPECT_FALSE(out.contains("transition"));
    // The caller sends only a path and a monitor; the decoder fills in the item type, the image
    // flag and an empty title.
    EXPECT_EQ(out["item_type"], "image");
    EXPECT_EQ(out["is_image"], true);
    EXPECT_EQ(out["image_path"], "/img/a.png");
    EXPECT_EQ(out["title"], "");
    EXPECT_TRUE(out["is_finished"].is_null());

    args["transition"] = "fade";
    auto faded = app::decode_project_image(shell::Args(args, "project_image"));
    ASSERT_TRUE(faded);
    // The token is set by hand after decoding, because it is not among the command's arguments
    // here.
    faded->payload.token = 3;
    auto keys = keys_of(app::to_json(faded->payload));
    // The 24 fixed keys plus two. Indexes start at zero, so 23 is the last fixed key and the token
    // comes before the transition, even though the transition was set first.
    ASSERT_EQ(keys.size(), 26u);
    EXPECT_EQ(keys[23], "bible_content_area");
    EXPECT_EQ(keys[24], "token");
    EXPECT_EQ(keys[25], "transition");
    EXPECT_EQ(app::to_json(faded->payload)["token"].dump(), "3");
}

TEST(ProjectionPayload, NonFiniteNumbersAreWrittenAsNull)
{
    app::ProjectionPayload p;
    p.title_size = std::numeric_limits<double>::quiet_NaN();
    p.lyrics_size = std::numeric_limits<double>::infinity();
    // Only left is not finite, which shows that the rule also reaches the numbers inside an area.
    p.title_area = app::AreaRect { 1, std::nan(""), 3, 4 };
    // The trip through text matters: nlohmann writes a non-finite number as null when dumping,
    // while the value in memory can still be a number.
    json out = json::parse(app::to_json(p).dump());
    EXPECT_TRUE(out["title_size"].is_null());
    EXPECT_TRUE(out["lyrics_size"].is_null());
    EXPECT_TRUE(out["title_area"]["left"].is_null());
}

}
