// The library search from any text an operator or a phone can type: the FTS5
// query it builds must always be one SQLite accepts, against the program's own
// schema in a real in-memory database.
#include "fuzz_db.hpp"

#include "util/unicode.hpp"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    auto query = fuzz::text(data, size);
    auto& conn = fuzz::library_db();

    auto fts = db::songs::sanitize_fts_query(query);
    // Nothing outside the quoted terms: every term is "…"* and holds no quote.
    if (!fts.empty()) {
        FUZZ_CHECK(fts.front() == '"');
        FUZZ_CHECK(fts.ends_with("\"*"));
        FUZZ_CHECK(fts.find('\0') == std::string::npos);
    }

    for (auto category : { std::string_view("Todas"), std::string_view("Avulsos") }) {
        for (auto plan : { db::songs::SearchPlan::IdsFirst, db::songs::SearchPlan::Direct }) {
            auto result = db::songs::search_songs(conn, query, category, 10, 0, plan);
            if (!result) {
                std::fprintf(stderr, "search error: %s\n", result.error().c_str());
                FUZZ_CHECK(result.has_value());
            }
            FUZZ_CHECK(result->total_count >= static_cast<int64_t>(result->songs.size()));
        }
    }
    return 0;
}
