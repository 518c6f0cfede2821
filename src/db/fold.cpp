/*
 * Reduces Portuguese text to a plain form, so that titles compare equal whatever their case,
 * accents, punctuation or spacing. normalize_pt chains the steps: lower-casing, then accent
 * folding and punctuation removal one code point at a time, then joining the words with single
 * spaces. register_pt_normalize offers the same function to SQL on one connection, so it must run
 * before a query there calls pt_normalize.
 */
#include "db/songs.hpp"

#include "util/unicode.hpp"

namespace db::songs {

// Knows lower-case letters only: Á (U+00C1) comes back unchanged, so callers lower-case first.
char32_t fold_accent(char32_t c)
{
    if (c >= 0xE0 && c <= 0xE4)
        return U'a';
    if (c == 0xE7)
        return U'c';
    if (c >= 0xE8 && c <= 0xEB)
        return U'e';
    if (c >= 0xEC && c <= 0xEF)
        return U'i';
    if (c == 0xF1)
        return U'n';
    if (c >= 0xF2 && c <= 0xF6)
        return U'o';
    if (c >= 0xF9 && c <= 0xFC)
        return U'u';
    return c;
}

std::string fold_accents(std::string_view text)
{
    std::string out;
    out.reserve(text.size());
    size_t pos = 0;
    while (pos < text.size())
        util::unicode::append_utf8(out, fold_accent(util::unicode::next_code_point(text, pos)));
    return out;
}

std::string normalize_pt(std::string_view text)
{
    std::string lower = util::unicode::to_lower(text);
    std::string folded;
    folded.reserve(lower.size());
    size_t pos = 0;
    while (pos < lower.size()) {
        char32_t c = fold_accent(util::unicode::next_code_point(lower, pos));
        // A dropped mark leaves no space behind: "Vem, guarda-me!" becomes "vem guardame".
        if (!is_dropped_punctuation(c))
            util::unicode::append_utf8(folded, c);
    }
    std::string out;
    out.reserve(folded.size());
    // Splitting after the removal lets a word of punctuation alone vanish: "A - B" ends as "a b".
    for (auto word : util::unicode::split_whitespace(folded)) {
        if (!out.empty())
            out += ' ';
        out.append(word);
    }
    return out;
}

namespace {

void pt_normalize_sql(sqlite3_context* context, int, sqlite3_value** argv)
{
    if (sqlite3_value_type(argv[0]) != SQLITE_TEXT) {
        sqlite3_result_error(context, "pt_normalize: o argumento deve ser texto", -1);
        return;
    }
    // The text call comes before the byte count because it may convert the value and so change its
    // length.
    auto* data = reinterpret_cast<const char*>(sqlite3_value_text(argv[0]));
    std::string_view text(data ? data : "", static_cast<size_t>(sqlite3_value_bytes(argv[0])));
    // A stored title with broken bytes compares by its readable part (the bad
    // bytes count as U+FFFD) instead of failing every search that reaches it.
    std::string result = normalize_pt(text);
    // SQLITE_TRANSIENT makes SQLite take its own copy, as result is destroyed on return.
    sqlite3_result_text64(context, result.data(), result.size(), SQLITE_TRANSIENT, SQLITE_UTF8);
}

}

VoidResult register_pt_normalize(sqlite::Connection& conn)
{
    int rc = sqlite3_create_function_v2(conn.get(), "pt_normalize", 1, SQLITE_UTF8 | SQLITE_DETERMINISTIC, nullptr,
        &pt_normalize_sql, nullptr, nullptr, nullptr);
    if (rc != SQLITE_OK)
        return make_error(conn.last_error());
    return {};
}

bool is_dropped_punctuation(char32_t c)
{
    switch (c) {
    case U'!':
    case U'"':
    case U'\'':
    case U'(':
    case U')':
    case U',':
    case U'-':
    case U'.':
    case U':':
    case U';':
    case U'?':
        return true;
    default:
        return false;
    }
}

}
