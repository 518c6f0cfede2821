// The Unicode helpers behind search, titles and tags, on any bytes: valid UTF-8
// out, invariants of trimming and splitting, folding idempotent.
#include "fuzz_check.hpp"

#include "db/songs.hpp"
#include "util/unicode.hpp"

namespace unicode = util::unicode;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    auto text = fuzz::text(data, size);

    auto clean = unicode::sanitize_utf8(text);
    FUZZ_CHECK(unicode::is_valid_utf8(clean));
    if (unicode::is_valid_utf8(text)) {
        FUZZ_CHECK(clean == text);
        // Decoding and encoding every code point gives the text back.
        std::string again;
        for (size_t pos = 0; pos < text.size();)
            unicode::append_utf8(again, unicode::next_code_point(text, pos));
        FUZZ_CHECK(again == text);
    }

    auto lower = unicode::to_lower(text);
    FUZZ_CHECK(unicode::is_valid_utf8(lower));

    auto trimmed = unicode::trim_whitespace(text);
    FUZZ_CHECK(text.find(trimmed) != std::string_view::npos);
    for (auto piece : unicode::split_whitespace(text)) {
        FUZZ_CHECK(!piece.empty());
        FUZZ_CHECK(unicode::trim_whitespace(piece) == piece);
    }

    auto folded = db::songs::fold_accents(lower);
    FUZZ_CHECK(unicode::is_valid_utf8(folded));
    FUZZ_CHECK(db::songs::fold_accents(folded) == folded);
    auto normal = db::songs::normalize_pt(text);
    FUZZ_CHECK(unicode::is_valid_utf8(normal));
    FUZZ_CHECK(normal == unicode::trim_whitespace(normal));
    FUZZ_CHECK(normal.find("  ") == std::string::npos);
    return 0;
}
