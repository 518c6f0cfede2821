/*
 * Pins the text format of the remote protocol from both sides: what parse_client makes of a
 * phone's frame, what parse_ack makes of a console's answer, and the exact bytes the server
 * writes. The checks compare whole strings, so a change in member order or in an error message
 * fails a row. Incoming frames go through describe, which flattens the parsed variant into one
 * line and lets a single table cover good and bad input. Acknowledgements go through parse_ack and
 * then reply, because what counts is the answer the phone would get.
 */
#include "remote/protocol.hpp"

#include <gtest/gtest.h>

#include <string>

namespace {

using namespace remote::protocol;

// Builds JSON that is depth levels deep: depth - 1 objects around one empty array. nested(3) gives
// {"a":{"a":[]}}; the array is written in any case, so 0 and 1 both give [].
std::string nested(size_t depth)
{
    std::string text;
    // Written as i + 1 < depth because depth - 1 would wrap around for a depth of 0 and the loop
    // would hardly end.
    for (size_t i = 0; i + 1 < depth; ++i)
        text += R"({"a":)";
    text += "[]";
    for (size_t i = 0; i + 1 < depth; ++i)
        text += "}";
    return text;
}

// Turns a parsed frame into one line: the kind first, then its fields in a fixed order. The
// alternatives are tried one after another and Hello is the one left over, so a new alternative in
// Parsed needs a branch of its own here, or std::get throws std::bad_variant_access.
std::string describe(const Parsed& parsed)
{
    // A dash stands for an id that could not be read, which tells such a failure from one that can
    // still be answered by id.
    if (auto* fail = std::get_if<ParseFail>(&parsed))
        return "fail " + (fail->id ? std::to_string(*fail->id) : std::string("-")) + " " + fail->message;
    if (auto* cmd = std::get_if<Cmd>(&parsed))
        return "cmd " + std::to_string(cmd->id) + " " + std::to_string(cmd->seq) + " " + cmd->cmd + " " + dump(cmd->args);
    if (auto* read = std::get_if<Read>(&parsed))
        return "read " + std::to_string(read->id) + " " + read->what + " " + dump(read->args);
    if (auto* search = std::get_if<Search>(&parsed))
        return "search " + std::to_string(search->id) + " " + search->q;
    auto& hello = std::get<Hello>(parsed);
    // The quotes make an empty string, shown as '', differ from an absent field, shown as a dash.
    auto opt = [](const std::optional<std::string>& v) { return v ? "'" + *v + "'" : std::string("-"); };
    return "hello " + std::to_string(hello.protocol) + " " + hello.client_id + " " + opt(hello.key) + " "
        + opt(hello.code) + " " + opt(hello.token) + " " + opt(hello.password);
}

struct FrameCase {
    std::string text;
    std::string expected;
};

TEST(RemoteProtocol, ReadsClientFrames)
{
    std::string book64(64, 'b');
    std::string book65(65, 'b');
    std::string wide(66, 'x');
    // This letter takes two bytes in UTF-8, so the name has 33 characters but 66 bytes. It is
    // refused, which shows that the limit of 64 counts bytes.
    std::string accents;
    for (int i = 0; i < 33; ++i)
        accents += "\xC3\xA9";
    // Left without its closing bracket for now, since the list of 201 is made from it by adding
    // one more element.
    std::string verses200 = "[";
    for (int i = 0; i < 200; ++i)
        verses200 += std::string(i ? "," : "") + "1";
    // Must run before the bracket is added to verses200. After that the text would be
    // [1,...,1],1], which is not JSON, and the row would no longer test the length.
    std::string verses201 = verses200.substr(0, verses200.size()) + ",1]";
    verses200 += "]";

    // In the NUL row the length is given by hand: the object takes 29 bytes, the NUL and the
    // bracket two more. Without the 31 the string would end at the NUL and be a good frame. In
    // well-formed JSON a failure keeps a readable id, except for hello, which reports a dash even
    // with id 5. In the nesting rows the frame itself is one level, so nested(126) makes 127 in
    // all and nested(127) makes 128.
    const FrameCase cases[] = {
        { "not json", "fail - invalid json" },
        { "{} trailing", "fail - invalid json" },
        { std::string("{\"t\":\"search\",\"id\":1,\"q\":\"x\"}\0[", 31), "fail - invalid json" },
        { "  {\"t\":\"search\",\"id\":1,\"q\":\"x\"}  ", "search 1 x" },
        { "{}", "fail - unknown message type" },
        { "[1,2]", "fail - unknown message type" },
        { R"({"t":"Search","id":4,"q":"x"})", "fail 4 unknown message type" },
        { R"({"t":5,"id":4})", "fail 4 unknown message type" },
        { R"({"t":"search","id":4})", "fail 4 invalid search" },
        { R"({"t":"search","q":"x"})", "fail - invalid search" },
        { R"({"t":"search","id":4,"q":""})", "search 4 " },
        // ids: only non-negative integers without fraction or exponent
        { R"({"t":"search","id":"7","q":"x"})", "fail - invalid search" },
        { R"({"t":"search","id":7.5,"q":"x"})", "fail - invalid search" },
        { R"({"t":"search","id":-7,"q":"x"})", "fail - invalid search" },
        { R"({"t":"search","id":1e3,"q":"x"})", "fail - invalid search" },
        { R"({"t":"search","id":18446744073709551615,"q":"x"})", "search 18446744073709551615 x" },
        { R"({"t":"search","id":18446744073709551616,"q":"x"})", "fail - invalid search" },
        // duplicate members: the last one counts
        { R"({"t":"search","id":1,"id":2,"q":"a","q":"b"})", "search 2 b" },
        // cmd
        { R"({"t":"cmd","id":7,"cmd":"next","args":{"expectedIndex":2}})", "fail 7 invalid cmd" },
        { R"({"t":"cmd","id":7,"seq":3.0,"cmd":"next"})", "fail 7 invalid cmd" },
        { R"({"t":"cmd","seq":3,"cmd":"clear"})", "fail - invalid cmd" },
        { R"({"t":"cmd","id":7,"seq":3,"cmd":5})", "fail 7 invalid cmd" },
        { R"({"t":"cmd","id":1,"seq":1,"cmd":"clear"})", "cmd 1 1 clear {}" },
        { R"({"t":"cmd","id":1,"seq":1,"cmd":"clear","args":null})", "fail 1 invalid cmd or args" },
        { R"({"t":"cmd","id":1,"seq":1,"cmd":"clear","args":{"x":1}})", "fail 1 invalid cmd or args" },
        { R"({"t":"cmd","id":1,"seq":1,"cmd":"Clear"})", "fail 1 invalid cmd or args" },
        { R"({"t":"cmd","id":1,"seq":1,"cmd":"next","args":{"expectedIndex":2,"extra":true}})",
            "fail 1 invalid cmd or args" },
        { R"({"t":"cmd","id":1,"seq":1,"cmd":"next","args":{"expectedIndex":4294967295}})",
            "cmd 1 1 next {\"expectedIndex\":4294967295}" },
        { R"({"t":"cmd","id":1,"seq":1,"cmd":"next","args":{"expectedIndex":4294967296}})",
            "fail 1 invalid cmd or args" },
        { R"({"t":"cmd","id":1,"seq":1,"cmd":"prev","args":{"expectedIndex":-1}})", "fail 1 invalid cmd or args" },
        { R"({"t":"cmd","id":1,"seq":1,"cmd":"prev","args":{}})", "fail 1 invalid cmd or args" },
        { R"({"t":"cmd","id":1,"seq":1,"cmd":"goto","args":{"index":3}})", "cmd 1 1 goto {\"index\":3}" },
        { R"({"t":"cmd","id":1,"seq":1,"cmd":"projectSong","args":{"songId":18446744073709551615}})",
            "cmd 1 1 projectSong {\"songId\":18446744073709551615}" },
        { R"({"t":"cmd","id":1,"seq":1,"cmd":"projectSong","args":{"songId":"5"}})", "fail 1 invalid cmd or args" },
        { R"({"t":"cmd","id":1,"seq":1,"cmd":"selectFromPlaylist","args":{"position":0}})",
            "cmd 1 1 selectFromPlaylist {\"position\":0}" },
        { R"({"t":"cmd","id":1,"seq":1,"cmd":"projectBible","args":{"book":")" + book64
                + R"(","chapter":1,"verses":[3,3,0]}})",
            "cmd 1 1 projectBible {\"book\":\"" + book64 + "\",\"chapter\":1,\"verses\":[3,3,0]}" },
        { R"({"t":"cmd","id":1,"seq":1,"cmd":"projectBible","args":{"book":")" + book65
                + R"(","chapter":1,"verses":[1]}})",
            "fail 1 invalid cmd or args" },
        { R"({"t":"cmd","id":1,"seq":1,"cmd":"projectBible","args":{"book":")" + accents
                + R"(","chapter":1,"verses":[1]}})",
            "fail 1 invalid cmd or args" },
        { R"({"t":"cmd","id":1,"seq":1,"cmd":"projectBible","args":{"book":"","chapter":1,"verses":[1]}})",
            "fail 1 invalid cmd or args" },
        { R"({"t":"cmd","id":1,"seq":1,"cmd":"projectBible","args":{"book":"Jo","chapter":1,"verses":[]}})",
            "fail 1 invalid cmd or args" },
        { R"({"t":"cmd","id":1,"seq":1,"cmd":"projectBible","args":{"book":"Jo","chapter":1,"verses":)" + verses201
                + "}}",
            "fail 1 invalid cmd or args" },
        { R"({"t":"cmd","id":1,"seq":1,"cmd":"projectBible","args":{"book":"Jo","chapter":1,"verses":)" + verses200
                + "}}",
            "cmd 1 1 projectBible {\"book\":\"Jo\",\"chapter\":1,\"verses\":" + verses200 + "}" },
        // read
        { R"({"t":"read","id":2,"what":"bibleVersion","args":{"book":"x"}})", "fail 2 invalid read or args" },
        { R"({"t":"read","id":2,"what":"bibleVerses","args":{"book":"Salmos","chapter":23}})",
            "read 2 bibleVerses {\"book\":\"Salmos\",\"chapter\":23}" },
        { R"({"t":"read","id":2,"what":"bibleBooks"})", "read 2 bibleBooks {}" },
        { R"({"t":"read","id":2,"what":"bibleChapters","args":[]})", "fail 2 invalid read or args" },
        { R"({"t":"read","id":2,"what":"nope"})", "fail 2 invalid read or args" },
        { R"({"t":"read","what":"bibleBooks"})", "fail - invalid read" },
        { R"({"t":"read","id":2,"what":3})", "fail 2 invalid read" },
        // hello
        { R"({"t":"hello","protocol":1,"clientId":"p","key":null,"code":"123456"})", "hello 1 p - '123456' - -" },
        { R"({"t":"hello","protocol":2,"clientId":"p","id":5})", "hello 2 p - - - -" },
        { R"({"t":"hello","protocol":1,"clientId":"p","key":5,"id":5})", "fail - invalid hello" },
        { R"({"t":"hello","clientId":"p"})", "fail - invalid hello" },
        { R"({"t":"hello","protocol":1,"clientId":7})", "fail - invalid hello" },
        { R"({"t":"hello","protocol":1,"clientId":"p","token":"t","password":"s","other":1})",
            "hello 1 p - - 't' 's'" },
        // nesting: 127 levels read, 128 do not
        { R"({"t":"search","id":1,"q":"x","n":)" + nested(126) + "}", "search 1 x" },
        { R"({"t":"search","id":1,"q":"x","n":)" + nested(127) + "}", "fail - invalid json" },
        { nested(128), "fail - invalid json" },
        // brackets inside strings do not count
        { R"({"t":"search","id":1,"q":")" + std::string(300, '[') + R"("})", "search 1 " + std::string(300, '[') },
    };
    // EXPECT lets the remaining rows run after a failure. The frame is cut in the message because
    // some are hundreds of bytes long.
    for (const auto& c : cases)
        EXPECT_EQ(describe(parse_client(c.text)), c.expected) << c.text.substr(0, 120);
}

TEST(RemoteProtocol, ReadsAcknowledgements)
{
    // The console's answer, and the whole reply that a phone with request id 1 would get for it.
    // Members come out in alphabetical order, and a null data or message is left out.
    struct AckCase {
        const char* value;
        const char* expected;
    };
    // desktop_unresponsive is refused here although reply can write it: the server reports it by
    // itself when no answer comes, so a console may not claim it. The case of a status counts too,
    // so OK is not ok.
    const AckCase cases[] = {
        { R"({"status":"ok"})", R"({"id":1,"status":"ok","t":"reply"})" },
        { R"({"status":"ok","data":null})", R"({"id":1,"status":"ok","t":"reply"})" },
        { R"({"status":"ok","data":{"stopped":false,"b":[1,2]}})",
            R"({"data":{"b":[1,2],"stopped":false},"id":1,"status":"ok","t":"reply"})" },
        { R"({"status":"stale","note":1})", R"({"id":1,"status":"stale","t":"reply"})" },
        { R"({"status":"busy","message":null})", R"({"id":1,"status":"busy","t":"reply"})" },
        { R"({"status":"error","message":"song_not_found"})",
            R"({"id":1,"message":"song_not_found","status":"error","t":"reply"})" },
        { R"({"status":"desktop_unresponsive"})", R"({"id":1,"message":"invalid ack","status":"error","t":"reply"})" },
        { R"({"status":"OK"})", R"({"id":1,"message":"invalid ack","status":"error","t":"reply"})" },
        { R"({"status":"error","message":5})", R"({"id":1,"message":"invalid ack","status":"error","t":"reply"})" },
        { R"({})", R"({"id":1,"message":"invalid ack","status":"error","t":"reply"})" },
        { R"("ok")", R"({"id":1,"message":"invalid ack","status":"error","t":"reply"})" },
    };
    for (const auto& c : cases) {
        auto ack = parse_ack(Json::parse(c.value));
        EXPECT_EQ(reply(1, ack.status, ack.data, ack.message), c.expected) << c.value;
    }
}

TEST(RemoteProtocol, WritesServerFrames)
{
    EXPECT_EQ(welcome_frame("tok", std::nullopt, {}), R"({"protocol":1,"snapshot":null,"t":"welcome","token":"tok"})");
    // The snapshot's data is text that is already JSON. It goes into the frame as a value, not as
    // a quoted string.
    EXPECT_EQ(welcome_frame("tok", 3, R"({"a":1})"),
        R"({"protocol":1,"snapshot":{"data":{"a":1},"version":3},"t":"welcome","token":"tok"})");
    EXPECT_EQ(snapshot_frame(9, "[1]"), R"({"data":[1],"t":"snapshot","version":9})");
    EXPECT_EQ(reply(4, Status::Busy), R"({"id":4,"status":"busy","t":"reply"})");
    EXPECT_EQ(reply(4, Status::DesktopUnresponsive), R"({"id":4,"status":"desktop_unresponsive","t":"reply"})");
    // The doubled braces matter: nlohmann::json reads a list of pairs that begin with strings as
    // an object, so this is {"duplicate":true} and not an array.
    EXPECT_EQ(reply(4, Status::Ok, Json { { "duplicate", true } }),
        R"({"data":{"duplicate":true},"id":4,"status":"ok","t":"reply"})");
    EXPECT_EQ(error_frame("protocol"), R"({"reason":"protocol","t":"error"})");
    // Integers of 64 bits survive unchanged, nested objects come out sorted.
    auto parsed = Json::parse(R"({"z":{"y":1,"b":18446744073709551615},"a":-3})");
    EXPECT_EQ(dump(parsed), R"({"a":-3,"z":{"b":18446744073709551615,"y":1}})");
}

TEST(RemoteProtocol, ConsoleValuesAreDepthLimited)
{
    // ordered_json keeps members as they were written, here z before a, while frames have them
    // sorted.
    nlohmann::ordered_json shallow = nlohmann::ordered_json::parse(R"({"z":1,"a":[{"k":true,"c":null}]})");
    auto sorted = to_sorted(shallow);
    ASSERT_TRUE(sorted);
    EXPECT_EQ(dump(*sorted), R"({"a":[{"c":null,"k":true}],"z":1})");

    // The empty array is already one level, so the loop starts at 1 and ends with MAX_DEPTH
    // levels, the deepest value accepted. The array added after it is the first one too many.
    nlohmann::ordered_json deep = nlohmann::ordered_json::array();
    for (size_t i = 1; i < MAX_DEPTH; ++i)
        deep = nlohmann::ordered_json::array({ deep });
    EXPECT_TRUE(to_sorted(deep)) << "127 levels";
    deep = nlohmann::ordered_json::array({ deep });
    EXPECT_FALSE(to_sorted(deep)) << "128 levels";
}

}
