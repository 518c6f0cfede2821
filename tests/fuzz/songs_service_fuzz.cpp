// The songs service's answers: the catalogue and a setlist through the strict
// record reader, and the setlist matched against a real library.
#include "fuzz_db.hpp"

#include "library/setlist.hpp"
#include "library/songs_service.hpp"
#include "util/ascii.hpp"

#include <nlohmann/json.hpp>

namespace {

using json = nlohmann::json;

json optional_json(const auto& value)
{
    return value ? json(*value) : json(nullptr);
}

}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    auto body = fuzz::text(data, size);

    // A catalogue that reads writes back as objects and reads the same again.
    if (auto songs = library::api::parse_ruzezes(body)) {
        json out = json::array();
        for (const auto& song : *songs)
            out.push_back({ { "id", song.id }, { "number", optional_json(song.number) }, { "title", song.title },
                { "lyrics", song.lyrics }, { "collectionName", song.collection_name }, { "themeName", song.theme_name },
                { "audioUrl", optional_json(song.audio_url) }, { "subtitle", optional_json(song.subtitle) } });
        auto again = library::api::parse_ruzezes(out.dump());
        FUZZ_CHECK(again.has_value());
        FUZZ_CHECK(again->size() == songs->size());
        for (size_t i = 0; i < songs->size(); ++i) {
            FUZZ_CHECK((*again)[i].id == (*songs)[i].id);
            FUZZ_CHECK((*again)[i].number == (*songs)[i].number);
            FUZZ_CHECK((*again)[i].lyrics == (*songs)[i].lyrics);
            FUZZ_CHECK((*again)[i].subtitle == (*songs)[i].subtitle);
        }
    } else {
        FUZZ_CHECK(!songs.error().empty());
    }

    if (auto items = library::api::parse_setlist(body)) {
        json out = json::array();
        for (const auto& item : *items)
            out.push_back(json::array({ item.id, item.title }));
        auto again = library::api::parse_setlist(out.dump());
        FUZZ_CHECK(again.has_value() && again->size() == items->size());
        // Whatever the service names, matching is only reading.
        auto matched = library::setlist::match_setlist(fuzz::library_db(), *items);
        if (!matched)
            std::fprintf(stderr, "match error: %s\n", matched.error().c_str());
        FUZZ_CHECK(matched.has_value());
        FUZZ_CHECK(matched->songs.size() + matched->not_found_titles.size() <= items->size());
        for (const auto& item : *items) {
            // The id goes into the request path as one segment, never more.
            auto segment = library::api::encode_path_segment(item.id);
            FUZZ_CHECK(segment.find('/') == std::string::npos);
            FUZZ_CHECK(segment != "." && segment != "..");
            FUZZ_CHECK(util::percent_decode(segment) == item.id);
        }
    }
    return 0;
}
