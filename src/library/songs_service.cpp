/*
 * Downloads the songs service's catalogue and setlists and turns the response bodies into typed
 * lists. Each fetch function has get_body send the request, hands the body to its parse function
 * and puts a shared prefix on a parse error. The parse functions pass a field table to
 * read_records and take the values out of each Record by position, so table and index have to
 * agree.
 */
#include "library/songs_service.hpp"

#include "library/record_reader.hpp"

#include <array>

namespace library::api {

namespace {

using records::FieldKind;
using records::FieldSpec;
using records::Record;

// The position here is the index used in parse_ruzezes: "id" is record[0] and "subtitle" is
// record[7]. Moving a row without changing the indexes would put values in the wrong members or
// make std::get throw.
constexpr std::array<FieldSpec, 8> RUZEZE_FIELDS { {
    { "id", FieldKind::Text },
    { "number", FieldKind::OptInt64 },
    { "title", FieldKind::Text },
    { "lyrics", FieldKind::Text },
    { "collection_name", FieldKind::Text },
    { "theme_name", FieldKind::Text },
    { "audio_url", FieldKind::OptText },
    { "subtitle", FieldKind::OptTextList },
} };

constexpr std::array<FieldSpec, 2> SETLIST_FIELDS { {
    { "id", FieldKind::Text },
    { "title", FieldKind::Text },
} };

// Moves the text out, so a value can be taken once. std::get throws when the value holds another
// type, so this fits only fields declared FieldKind::Text.
std::string take_text(records::Value& value)
{
    return std::move(std::get<std::string>(value));
}

// Uses get_if, so a value holding anything but text gives nullopt and does not throw.
std::optional<std::string> take_opt_text(records::Value& value)
{
    if (auto* text = std::get_if<std::string>(&value))
        return std::move(*text);
    return std::nullopt;
}

// Sends one request to the service and returns its body, with the texts every
// request to the service shares.
Result<std::string> get_body(net::HttpClient& client, const ServiceConfig& service, std::string path,
    std::chrono::milliseconds timeout, const char* not_found_text)
{
    net::Request request;
    request.url = service.base_url + path;
    request.headers.push_back({ "x-api-key", service.api_key });
    request.timeout = timeout;
    request.max_body_bytes = MAX_SERVICE_BODY;
    auto response = client.fetch(request);
    if (!response) {
        const auto& failure = response.error();
        switch (failure.stage) {
        case net::FailureStage::Send:
            return error_with("Erro ao conectar com API", failure.message);
        case net::FailureStage::Status:
            // Without a not_found_text, as for the catalogue, a 404 is reported like any other
            // status.
            if (failure.status == 404 && not_found_text)
                return make_error(not_found_text);
            return make_error("API retornou status " + net::status_text(failure.status));
        case net::FailureStage::Body:
            return error_with("Erro ao deserializar resposta", failure.message);
        }
    }
    return std::move(response->body);
}

}

Result<std::vector<ApiRuzeze>> parse_ruzezes(std::string_view body)
{
    std::vector<ApiRuzeze> songs;
    auto read = records::read_records(body, RUZEZE_FIELDS, [&](Record&& record) {
        ApiRuzeze song;
        song.id = take_text(record[0]);
        if (auto* number = std::get_if<int64_t>(&record[1]))
            song.number = *number;
        song.title = take_text(record[2]);
        song.lyrics = take_text(record[3]);
        song.collection_name = take_text(record[4]);
        song.theme_name = take_text(record[5]);
        song.audio_url = take_opt_text(record[6]);
        if (auto* lines = std::get_if<std::vector<std::string>>(&record[7]))
            song.subtitle = std::move(*lines);
        songs.push_back(std::move(song));
    });
    // On an error the songs gathered so far are dropped; the caller gets the whole list or none.
    if (!read)
        return make_error(read.error());
    return songs;
}

Result<std::vector<SetlistItem>> parse_setlist(std::string_view body)
{
    std::vector<SetlistItem> items;
    auto read = records::read_records(body, SETLIST_FIELDS, [&](Record&& record) {
        items.push_back({ take_text(record[0]), take_text(record[1]) });
    });
    if (!read)
        return make_error(read.error());
    return items;
}

std::string encode_path_segment(std::string_view segment)
{
    static constexpr char HEX[] = "0123456789ABCDEF";
    // "." and ".." would be read as path steps, not as a name.
    if (segment == "." || segment == "..")
        return segment.size() == 1 ? "%2E" : "%2E%2E";
    std::string out;
    out.reserve(segment.size() * 3);
    // The bytes are unsigned so that c >> 4 stays within 0 to 15. The two UTF-8 bytes of "ç", C3
    // and A7, become "%C3%A7", and "/" becomes "%2F", so an id cannot add a path level.
    for (unsigned char c : segment) {
        bool unreserved = (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '-' || c == '.'
            || c == '_' || c == '~';
        if (unreserved) {
            out += static_cast<char>(c);
        } else {
            out += '%';
            out += HEX[c >> 4];
            out += HEX[c & 0x0F];
        }
    }
    return out;
}

Result<std::vector<ApiRuzeze>> fetch_ruzezes(net::HttpClient& client, const ServiceConfig& service, std::chrono::milliseconds timeout)
{
    auto body = TRY(get_body(client, service, "/public/ruzezes", timeout, nullptr));
    auto songs = parse_ruzezes(body);
    // A body that arrives but cannot be parsed gets the same prefix as a body that failed to
    // arrive.
    if (!songs)
        return error_with("Erro ao deserializar resposta", songs.error());
    return songs;
}

Result<std::vector<SetlistItem>> fetch_setlist(
    net::HttpClient& client, const ServiceConfig& service, std::string_view setlist_id, std::chrono::milliseconds timeout)
{
    auto body = TRY(get_body(client, service, "/public/setlists/" + encode_path_segment(setlist_id), timeout, "Setlist não encontrado"));
    auto items = parse_setlist(body);
    if (!items)
        return error_with("Erro ao deserializar resposta", items.error());
    return items;
}

}
