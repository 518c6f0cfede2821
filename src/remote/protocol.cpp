/*
 * Turns the text of a phone frame into a typed message and builds the texts sent back.
 * parse_client checks the raw text, parses it, reads the id and hands the frame to the parser for
 * its type; a refused frame comes back as a ParseFail value. Arguments of reads and commands are
 * checked against a table by norm and rebuilt, so what is passed on holds just the listed members.
 * The writers keep keys in ascending order, by hand where ready-made JSON text is spliced in and
 * through Json elsewhere.
 */
#include "remote/protocol.hpp"

#include <array>
#include <limits>

namespace remote::protocol {

namespace {

std::optional<uint64_t> as_u64(const Json& value)
{
    // The reader keeps non-negative integers written without fraction or
    // exponent as unsigned; everything else (negative, 1.0, 1e3, "7") is not.
    if (!value.is_number_unsigned())
        return std::nullopt;
    return value.get<uint64_t>();
}

// The range is checked before narrowing; without that 4294967296 would turn into 0 and pass as a
// valid index.
std::optional<uint32_t> as_u32(const Json& value)
{
    auto wide = as_u64(value);
    if (!wide || *wide > std::numeric_limits<uint32_t>::max())
        return std::nullopt;
    return static_cast<uint32_t>(*wide);
}

// Returns nullptr both for a missing member and for a value that is not an object, so callers need
// no check of their own on the frame. The pointer refers into the object and is good only while
// that object lives unchanged.
const Json* member(const Json& object, const char* name)
{
    if (!object.is_object())
        return nullptr;
    auto it = object.find(name);
    return it == object.end() ? nullptr : &*it;
}

enum class FieldType { U32, U64, Book, Verses };

struct Field {
    const char* name;
    FieldType type;
};

// Counted in bytes of UTF-8, not in characters: a name of two-byte letters may have 32 of them.
constexpr size_t MAX_BOOK_BYTES = 64;
constexpr size_t MAX_VERSES = 200;

// Reads one member as its field type and writes it back, or refuses.
std::optional<Json> read_field(const Json& value, FieldType type)
{
    switch (type) {
    case FieldType::U32:
        if (auto v = as_u32(value))
            return Json(*v);
        return std::nullopt;
    case FieldType::U64:
        if (auto v = as_u64(value))
            return Json(*v);
        return std::nullopt;
    case FieldType::Book: {
        if (!value.is_string())
            return std::nullopt;
        auto size = value.get_ref<const std::string&>().size();
        if (size < 1 || size > MAX_BOOK_BYTES)
            return std::nullopt;
        return value;
    }
    case FieldType::Verses: {
        // An empty list is refused, 200 entries pass and 201 do not. The size is checked before
        // the elements are read, which bounds the work below.
        if (!value.is_array() || value.empty() || value.size() > MAX_VERSES)
            return std::nullopt;
        Json out = Json::array();
        // One bad element refuses the whole list. Order and duplicates are kept as sent: [3, 1, 3]
        // stays [3, 1, 3].
        for (const auto& element : value) {
            auto v = as_u32(element);
            if (!v)
                return std::nullopt;
            out.push_back(*v);
        }
        return out;
    }
    }
    // Reached only by a value outside the enumerators, which is refused.
    return std::nullopt;
}

// One allowed name with its arguments. Only the first count entries of fields are filled; the
// others have a null name, so a loop must stop at count and not at the array's size.
struct Record {
    const char* name;
    std::array<Field, 3> fields;
    size_t count;
};

// The count at the end of each row must match the fields listed before it. A larger count would
// make norm look up a null name, and a smaller one would refuse the complete record.
constexpr Record COMMANDS[] = {
    { "next", { { { "expectedIndex", FieldType::U32 } } }, 1 },
    { "prev", { { { "expectedIndex", FieldType::U32 } } }, 1 },
    { "goto", { { { "index", FieldType::U32 } } }, 1 },
    { "clear", {}, 0 },
    { "freeze", {}, 0 },
    { "unfreeze", {}, 0 },
    { "projectSong", { { { "songId", FieldType::U64 } } }, 1 },
    { "projectBible",
        { { { "book", FieldType::Book }, { "chapter", FieldType::U32 }, { "verses", FieldType::Verses } } }, 3 },
    { "selectFromPlaylist", { { { "position", FieldType::U32 } } }, 1 },
};

constexpr Record READS[] = {
    { "bibleBooks", {}, 0 },
    { "bibleVersion", {}, 0 },
    { "bibleChapters", { { { "book", FieldType::Book } } }, 1 },
    { "bibleVerses", { { { "book", FieldType::Book }, { "chapter", FieldType::U32 } } }, 2 },
};

// The strict record: every member known, every member present and well typed.
template<size_t N>
std::optional<Json> norm(const Record (&table)[N], const std::string& name, const Json& args)
{
    for (const auto& record : table) {
        if (name != record.name)
            continue;
        // Equal size here and every listed field found below together rule out unknown members,
        // since the keys of an object are unique. For "bibleChapters", {"book", "chapter"} fails
        // on 2 against 1, while {"chapter"} alone passes this test and fails when "book" is looked
        // up.
        if (args.size() != record.count)
            return std::nullopt;
        Json out = Json::object();
        for (size_t i = 0; i < record.count; ++i) {
            const auto& field = record.fields[i];
            const Json* value = member(args, field.name);
            if (!value)
                return std::nullopt;
            auto read = read_field(*value, field.type);
            if (!read)
                return std::nullopt;
            out[field.name] = std::move(*read);
        }
        return out;
    }
    return std::nullopt;
}

// "args": absent is the empty object, an object is taken, anything else fails.
std::optional<Json> args_of(const Json& frame)
{
    const Json* args = member(frame, "args");
    if (!args)
        return Json::object();
    if (!args->is_object())
        return std::nullopt;
    return *args;
}

// The outer optional tells whether the member was acceptable, the inner one whether it was given.
// Absent and null both yield an empty inner value, a string yields its text, and any other type
// yields an empty outer value, which fails the hello.
std::optional<std::optional<std::string>> credential(const Json& frame, const char* name)
{
    const Json* value = member(frame, name);
    if (!value || value->is_null())
        return std::optional<std::string>();
    if (!value->is_string())
        return std::nullopt;
    return std::optional<std::string>(value->get<std::string>());
}

// A failed hello reports no id, even if the frame had one. The protocol number is only read as an
// unsigned integer; comparing it with a supported version is left to the caller.
Parsed parse_hello(const Json& frame)
{
    ParseFail fail { std::nullopt, "invalid hello" };
    Hello hello;
    const Json* protocol = member(frame, "protocol");
    const Json* client_id = member(frame, "clientId");
    if (!protocol || !client_id || !client_id->is_string())
        return fail;
    auto version = as_u64(*protocol);
    if (!version)
        return fail;
    hello.protocol = *version;
    hello.client_id = client_id->get<std::string>();
    // The two arrays are matched by position, so a new credential has to be added at the same
    // place in both and the loop bound of 4 raised with them.
    std::optional<std::string>* slots[] = { &hello.key, &hello.code, &hello.token, &hello.password };
    const char* names[] = { "key", "code", "token", "password" };
    for (size_t i = 0; i < 4; ++i) {
        auto value = credential(frame, names[i]);
        if (!value)
            return fail;
        *slots[i] = std::move(*value);
    }
    return hello;
}

Parsed parse_read(const Json& frame, std::optional<uint64_t> id)
{
    const Json* what = member(frame, "what");
    // A read without a usable id is refused even when the rest is right, because Read must carry
    // one. The failure passes on whatever id was found.
    if (!what || !what->is_string() || !id)
        return ParseFail { id, "invalid read" };
    auto args = args_of(frame);
    const auto& name = what->get_ref<const std::string&>();
    std::optional<Json> normalised;
    if (args)
        normalised = norm(READS, name, *args);
    // This message covers a name not in READS, an "args" that is not an object and arguments that
    // norm refused; the message above is for a wrong frame shape.
    if (!normalised)
        return ParseFail { id, "invalid read or args" };
    return Read { *id, name, std::move(*normalised) };
}

Parsed parse_search(const Json& frame, std::optional<uint64_t> id)
{
    const Json* q = member(frame, "q");
    if (!q || !q->is_string() || !id)
        return ParseFail { id, "invalid search" };
    return Search { *id, q->get<std::string>() };
}

Parsed parse_cmd(const Json& frame, std::optional<uint64_t> id)
{
    // A "seq" of the wrong type, such as -1 or "5", leaves this empty and so ends like a missing
    // one, in "invalid cmd".
    std::optional<uint64_t> seq;
    if (const Json* value = member(frame, "seq"))
        seq = as_u64(*value);
    const Json* cmd = member(frame, "cmd");
    if (!cmd || !cmd->is_string() || !seq || !id)
        return ParseFail { id, "invalid cmd" };
    auto args = args_of(frame);
    const auto& name = cmd->get_ref<const std::string&>();
    std::optional<Json> normalised;
    if (args)
        normalised = norm(COMMANDS, name, *args);
    if (!normalised)
        return ParseFail { id, "invalid cmd or args" };
    return Cmd { *id, *seq, name, std::move(*normalised) };
}

// Recursion bounded by MAX_DEPTH: deeper values stop the copy.
bool copy_sorted(const nlohmann::ordered_json& in, Json& out, size_t depth)
{
    if (in.is_object() || in.is_array()) {
        // The outermost container arrives with depth 0 and counts as 1. The 127th nested one
        // arrives with 126 and passes; the 128th arrives with 127, gives 128 and is refused.
        if (depth + 1 > MAX_DEPTH)
            return false;
        if (in.is_object()) {
            out = Json::object();
            for (const auto& [key, value] : in.items()) {
                // out[key] inserts the member and the recursion fills it in place. On failure out
                // is left half built, which is why to_sorted drops it.
                if (!copy_sorted(value, out[key], depth + 1))
                    return false;
            }
        } else {
            out = Json::array();
            for (const auto& value : in) {
                // A null is appended first so that out.back() exists to be filled. The recursion
                // appends only inside that element, so the reference to it stays valid.
                out.push_back(nullptr);
                if (!copy_sorted(value, out.back(), depth + 1))
                    return false;
            }
        }
        return true;
    }
    switch (in.type()) {
    case nlohmann::json::value_t::string:
        out = in.get_ref<const std::string&>();
        break;
    case nlohmann::json::value_t::boolean:
        out = in.get<bool>();
        break;
    case nlohmann::json::value_t::number_unsigned:
        out = in.get<uint64_t>();
        break;
    case nlohmann::json::value_t::number_integer:
        out = in.get<int64_t>();
        break;
    case nlohmann::json::value_t::number_float:
        out = in.get<double>();
        break;
    // Null lands here, and so does a type with no case above, such as a binary value.
    default:
        out = nullptr;
        break;
    }
    return true;
}

}

std::string_view wire_name(Status status)
{
    switch (status) {
    case Status::Ok:
        return "ok";
    case Status::Stale:
        return "stale";
    case Status::Busy:
        return "busy";
    case Status::Error:
        return "error";
    case Status::DesktopUnresponsive:
        return "desktop_unresponsive";
    }
    return "error";
}

std::string_view log_name(Status status)
{
    switch (status) {
    case Status::Ok:
        return "Ok";
    case Status::Stale:
        return "Stale";
    case Status::Busy:
        return "Busy";
    case Status::Error:
        return "Error";
    case Status::DesktopUnresponsive:
        return "DesktopUnresponsive";
    }
    return "Error";
}

// Counts brackets without parsing. Brackets inside strings are skipped, so {"a":"[["} has depth 1,
// and a backslash makes the next character be passed over, so an escaped quote does not end the
// string. A closing bracket at depth 0 is ignored, since the unsigned counter would wrap round.
bool depth_within(std::string_view text, size_t limit)
{
    size_t depth = 0;
    bool in_string = false;
    bool escaped = false;
    for (char c : text) {
        if (in_string) {
            if (escaped)
                escaped = false;
            else if (c == '\\')
                escaped = true;
            else if (c == '"')
                in_string = false;
            continue;
        }
        if (c == '"') {
            in_string = true;
        } else if (c == '[' || c == '{') {
            if (++depth > limit)
                return false;
        } else if ((c == ']' || c == '}') && depth > 0) {
            --depth;
        }
    }
    return true;
}

Parsed parse_client(std::string_view text)
{
    // The JSON reader takes a U+0000 byte for the end of the text, so a frame
    // with anything after one would pass; JSON never holds a raw one.
    if (text.find('\0') != std::string_view::npos || !depth_within(text, MAX_DEPTH))
        return ParseFail { std::nullopt, "invalid json" };
    // With exceptions switched off, malformed text gives a discarded value. The depth check has to
    // come before this call to keep deeply nested input away from the parser.
    Json frame = Json::parse(text, nullptr, false);
    if (frame.is_discarded())
        return ParseFail { std::nullopt, "invalid json" };

    // Read before the type is looked at, so that even an unknown type can be answered with its id.
    // An unusable id is no failure yet; the parsers that need one refuse it.
    std::optional<uint64_t> id;
    if (const Json* value = member(frame, "id"))
        id = as_u64(*value);

    const Json* type = member(frame, "t");
    if (!type || !type->is_string())
        return ParseFail { id, "unknown message type" };
    const auto& t = type->get_ref<const std::string&>();
    if (t == "hello")
        return parse_hello(frame);
    if (t == "read")
        return parse_read(frame, id);
    if (t == "search")
        return parse_search(frame, id);
    if (t == "cmd")
        return parse_cmd(frame, id);
    return ParseFail { id, "unknown message type" };
}

// Only four status texts are taken: "desktop_unresponsive" from the console counts as invalid,
// although wire_name can write it. A failure gives back the prepared invalid value, so nothing of
// a half-read acknowledgement gets out.
Ack parse_ack(const Json& value)
{
    Ack invalid { Status::Error, std::nullopt, std::string("invalid ack") };
    const Json* status = member(value, "status");
    if (!status || !status->is_string())
        return invalid;
    const auto& text = status->get_ref<const std::string&>();
    Ack ack;
    if (text == "ok")
        ack.status = Status::Ok;
    else if (text == "stale")
        ack.status = Status::Stale;
    else if (text == "busy")
        ack.status = Status::Busy;
    else if (text == "error")
        ack.status = Status::Error;
    else
        return invalid;
    // A null message or data counts as absent. A message of another type spoils the whole
    // acknowledgement, whereas data may be any JSON value.
    if (const Json* message = member(value, "message"); message && !message->is_null()) {
        if (!message->is_string())
            return invalid;
        ack.message = message->get<std::string>();
    }
    if (const Json* data = member(value, "data"); data && !data->is_null())
        ack.data = *data;
    return ack;
}

std::optional<Json> to_sorted(const nlohmann::ordered_json& value)
{
    Json out;
    if (!copy_sorted(value, out, 0))
        return std::nullopt;
    return out;
}

std::string dump(const Json& value)
{
    return value.dump(-1, ' ', false, Json::error_handler_t::replace);
}

// data_text goes in as it stands, so it must already be valid JSON; the token goes through dump
// for its quotes and escapes. Version 7 with data {} gives "snapshot":{"data":{},"version":7}.
// Without a version the snapshot is null and data_text is not used.
std::string welcome_frame(std::string_view token, std::optional<uint64_t> version, std::string_view data_text)
{
    std::string out = R"({"protocol":1,"snapshot":)";
    if (version) {
        out += R"({"data":)";
        out += data_text;
        out += R"(,"version":)";
        out += std::to_string(*version);
        out += '}';
    } else {
        out += "null";
    }
    out += R"(,"t":"welcome","token":)";
    out += dump(Json(std::string(token)));
    out += '}';
    return out;
}

// Here too data_text must be finished JSON text. Splicing it lets a caller reuse one serialised
// snapshot without parsing it again.
std::string snapshot_frame(uint64_t version, std::string_view data_text)
{
    std::string out = R"({"data":)";
    out += data_text;
    out += R"(,"t":"snapshot","version":)";
    out += std::to_string(version);
    out += '}';
    return out;
}

// Absent data and message are left out rather than written as null: id 3 with Status::Busy gives
// {"id":3,"status":"busy","t":"reply"}. Data that is present but holds a JSON null is still
// written.
std::string reply(uint64_t id, Status status, const std::optional<Json>& data, const std::optional<std::string>& message)
{
    Json frame = Json::object();
    if (data)
        frame["data"] = *data;
    frame["id"] = id;
    if (message)
        frame["message"] = *message;
    frame["status"] = wire_name(status);
    frame["t"] = "reply";
    return dump(frame);
}

std::string error_frame(std::string_view reason)
{
    Json frame = Json::object();
    frame["reason"] = reason;
    frame["t"] = "error";
    return dump(frame);
}

}
