/*
 * Compares the program's command table and the JSON form of its projection payload with two
 * fixtures kept as JSON. The command test reduces both sides to sets of names and subtracts them
 * in each direction. The payload tests turn their fixture into ordered field lists, then check a
 * filled payload and a default one after a round trip through text. Key order is part of that
 * comparison, which is why the json alias is the ordered variant.
 */
#include "app/commands.hpp"
#include "app/projection_payload.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <fstream>
#include <iterator>
#include <set>
#include <sstream>

namespace {

using json = nlohmann::ordered_json;

// ORVALEN_CONTRACT_DIR is a macro that the build has to define as a string. A file that can't be
// opened records a failure but does not return, because the fatal ASSERT macros need a void
// function; the empty text then makes json::parse throw, which also ends the test.
json read_fixture(const std::string& name)
{
    std::ifstream in(std::string(ORVALEN_CONTRACT_DIR) + "/" + name);
    EXPECT_TRUE(in) << name;
    std::stringstream text;
    text << in.rdbuf();
    return json::parse(text.str());
}

// An empty set gives "", so comparing with "" passes when nothing differs and otherwise prints the
// offending names, as in "a, b".
std::string joined(const std::set<std::string>& names)
{
    std::string out;
    for (const auto& name : names)
        out += (out.empty() ? "" : ", ") + name;
    return out;
}

// set_difference needs both inputs sorted, which std::set guarantees. For example {a, b, c} minus
// {b} gives {a, c}.
std::set<std::string> minus(const std::set<std::string>& a, const std::set<std::string>& b)
{
    std::set<std::string> out;
    std::ranges::set_difference(a, b, std::inserter(out, out.end()));
    return out;
}

TEST(CommandContract, TheTableHoldsExactlyTheCommandsAndKindsOfTheContract)
{
    std::set<std::string> contract_names;
    std::set<std::string> contract_async;
    for (const auto& row : read_fixture("commands.json")) {
        std::string name = row.at("name");
        std::string kind = row.at("kind");
        // Fatal, because a misspelt kind would otherwise count as synchronous without notice.
        ASSERT_TRUE(kind == "sync" || kind == "async") << name << ": " << kind;
        // The set would hide a repeated name; insert().second is false for the second one.
        EXPECT_TRUE(contract_names.insert(name).second) << "twice in the contract: " << name;
        if (kind == "async")
            contract_async.insert(name);
    }

    std::set<std::string> table_names;
    std::set<std::string> table_async;
    for (const auto& command : app::command_table()) {
        EXPECT_TRUE(table_names.insert(command.name).second) << "twice in the table: " << command.name;
        if (command.mode == app::CommandMode::Async)
            table_async.insert(command.name);
    }

    // Two one-way differences instead of one equality, so that a failure lists just the stray
    // names and tells which side has them.
    EXPECT_EQ(joined(minus(table_names, contract_names)), "") << "commands in the table, not in tests/contract/commands.json";
    EXPECT_EQ(joined(minus(contract_names, table_names)), "") << "commands in tests/contract/commands.json, not in the table";
    // A command missing from the contract turns up here too if it is asynchronous, so one cause
    // can fail two checks.
    EXPECT_EQ(joined(minus(table_async, contract_async)), "") << "asynchronous in the table, synchronous or absent in the contract";
    EXPECT_EQ(joined(minus(contract_async, table_async)), "") << "asynchronous in the contract, synchronous or absent in the table";
}

struct Field {
    std::string key;
    std::string type;    // "string", "number", "integer", "boolean" or "AreaRect"
    std::string nothing; // how a field holding nothing is written: "null", "omitted", or "" (always a value)
};

// "key" and "type" are required and at() throws without them; "nothing" may be absent and then
// reads as "". The order of the list is kept, since it is the order expected of the written keys.
std::vector<Field> fields_of(const json& list)
{
    std::vector<Field> out;
    for (const auto& row : list)
        out.push_back({ row.at("key"), row.at("type"), row.value("nothing", "") });
    return out;
}

// Keys come out in document order because ordered_json keeps insertion order; a sorting json type
// would make the order checks meaningless.
std::vector<std::string> keys_of(const json& object)
{
    std::vector<std::string> out;
    for (const auto& [key, value] : object.items())
        out.push_back(key);
    return out;
}

// Whether a written value has the contract's JSON type; the message names what is wrong.
std::string type_mismatch(const json& value, const std::string& type, const std::vector<Field>& area)
{
    if (type == "string")
        return value.is_string() ? "" : "not a string";
    // A floating value is dumped with a fraction, 40 as 40.0, and so parses back as a float. A
    // size stored as an integer would be written as 40 and fail here.
    if (type == "number")
        return value.is_number_float() ? "" : "not a floating number";
    if (type == "integer")
        return value.is_number_integer() ? "" : "not an integer";
    if (type == "boolean")
        return value.is_boolean() ? "" : "not a boolean";
    if (type == "AreaRect") {
        if (!value.is_object())
            return "not an object";
        std::vector<std::string> expected;
        for (const auto& field : area)
            expected.push_back(field.key);
        // Compares order as well as presence, and has to pass before the at() calls below can rely
        // on each key being there.
        if (keys_of(value) != expected)
            return "keys " + json(keys_of(value)).dump();
        for (const auto& field : area) {
            // Goes one level down with the same rules and returns the first wrong field, with its
            // key in front of the message.
            if (auto wrong = type_mismatch(value.at(field.key), field.type, area); !wrong.empty())
                return field.key + " " + wrong;
        }
        return "";
    }
    return "unknown contract type " + type;
}

struct PayloadContract : ::testing::Test {
    // Members are initialised in the order they are declared, so contract has to stay above the
    // two lists read from it.
    json contract = read_fixture("projection_payload.json");
    std::vector<Field> payload = fields_of(contract.at("ProjectionPayload"));
    std::vector<Field> area = fields_of(contract.at("AreaRect"));

    // The form the pages receive: written, then read back as they read it.
    static json wire(const app::ProjectionPayload& p) { return json::parse(app::to_json(p).dump()); }
};

TEST_F(PayloadContract, AFullPayloadWritesEveryKeyOfTheContractInOrderWithItsType)
{
    app::AreaRect rect { 1, 2, 3, 4 };
    app::ProjectionPayload p;
    p.title = "T";
    p.content = "C";
    p.background = "bg.png";
    p.item_type = "song";
    p.title_color = "#fff";
    p.lyrics_color = "#eee";
    p.title_font = "Inter";
    p.title_size = 40;
    p.title_weight = "bold";
    p.lyrics_font = "Inter";
    p.lyrics_size = 60;
    p.lyrics_weight = "normal";
    p.projection_mode = "default";
    p.image_path = "/img.png";
    p.is_image = true;
    p.is_finished = false;
    p.clock_bg_color = "#000";
    p.clock_background = "clock.png";
    p.clock_position = "center";
    p.title_area = rect;
    p.content_area = rect;
    p.lyrics_area = rect;
    p.bible_title_area = rect;
    p.bible_content_area = rect;
    p.token = 7;
    p.transition = "fade";
    json written = wire(p);

    // Keys marked "omitted" are expected here as well: that mark applies to a field holding
    // nothing, and this payload is filled in.
    std::vector<std::string> expected;
    for (const auto& field : payload)
        expected.push_back(field.key);
    EXPECT_EQ(keys_of(written), expected) << "the payload's keys differ from tests/contract/projection_payload.json";
    for (const auto& field : payload) {
        // A missing key has already failed the comparison above; at() would throw on it and hide
        // the type checks of the remaining fields.
        if (!written.contains(field.key))
            continue;
        EXPECT_EQ(type_mismatch(written.at(field.key), field.type, area), "") << field.key;
    }
}

TEST_F(PayloadContract, AnEmptyPayloadWritesNullOrLeavesTheKeyOut)
{
    json written = wire(app::ProjectionPayload {});

    std::vector<std::string> expected;
    // Fields marked "null" and fields that always have a value must both still be written; those
    // marked "omitted" must be gone.
    for (const auto& field : payload) {
        if (field.nothing != "omitted")
            expected.push_back(field.key);
    }
    EXPECT_EQ(keys_of(written), expected) << "the payload's keys differ from tests/contract/projection_payload.json";
    for (const auto& field : payload) {
        if (!written.contains(field.key))
            continue;
        // A field with an empty mark has no way to say nothing, so even the default payload must
        // write a value of its type.
        if (field.nothing == "null") {
            EXPECT_TRUE(written.at(field.key).is_null()) << field.key << ": " << written.at(field.key).dump();
        } else {
            EXPECT_EQ(type_mismatch(written.at(field.key), field.type, area), "") << field.key;
        }
    }
}

}
