/*
 * Decodes, checks, trims, splits and lower-cases UTF-8 text. The reading functions step through
 * the bytes with next_code_point, which moves the position forward on each call, so their loops
 * end on malformed input too. Trimming and splitting return views into the caller's text, while
 * sanitize_utf8 and to_lower build new strings through append_utf8. Character categories and
 * simple lower-case mappings come from GLib's Unicode tables.
 */
#include "util/unicode.hpp"

#include <glib.h>

namespace util::unicode {

namespace {

constexpr char32_t REPLACEMENT = 0xFFFD;

bool is_cased(char32_t cp)
{
    switch (g_unichar_type(static_cast<gunichar>(cp))) {
    case G_UNICODE_LOWERCASE_LETTER:
    case G_UNICODE_UPPERCASE_LETTER:
    case G_UNICODE_TITLECASE_LETTER:
        return true;
    default:
        return false;
    }
}

bool is_case_ignorable(char32_t cp)
{
    // Punctuation that can stand inside a word, such as the apostrophe 0x27 or the full stop 0x2E.
    // Its general category is not among those tested below, so it has to be listed by code point.
    switch (cp) {
    case 0x0027:
    case 0x002E:
    case 0x003A:
    case 0x00B7:
    case 0x2018:
    case 0x2019:
    case 0x2024:
    case 0x2027:
        return true;
    default:
        break;
    }
    switch (g_unichar_type(static_cast<gunichar>(cp))) {
    case G_UNICODE_NON_SPACING_MARK:
    case G_UNICODE_ENCLOSING_MARK:
    case G_UNICODE_FORMAT:
    case G_UNICODE_MODIFIER_LETTER:
    case G_UNICODE_MODIFIER_SYMBOL:
        return true;
    default:
        return false;
    }
}

// Final-sigma context: a cased letter before (skipping case-ignorable ones) and
// none after.
bool sigma_is_word_final(const std::u32string& cps, size_t i)
{
    bool cased_before = false;
    // The test comes before the decrement, so i = 0 runs no pass and the unsigned index does not
    // wrap. In "ΟΔΟΣ" the letter before the last Σ is cased and nothing follows, so that Σ is
    // final; a Σ standing alone is not.
    for (size_t j = i; j-- > 0;) {
        if (is_case_ignorable(cps[j]))
            continue;
        cased_before = is_cased(cps[j]);
        break;
    }
    if (!cased_before)
        return false;
    for (size_t j = i + 1; j < cps.size(); ++j) {
        if (is_case_ignorable(cps[j]))
            continue;
        return !is_cased(cps[j]);
    }
    return true;
}

}

// pos must be less than text.size(), since the lead byte is read without a check. A malformed
// sequence costs one byte per call, so the bytes after its lead are examined again as possible
// starts.
char32_t next_code_point(std::string_view text, size_t& pos)
{
    auto byte = [&](size_t i) { return static_cast<unsigned char>(text[i]); };
    unsigned char lead = byte(pos);
    if (lead < 0x80) {
        ++pos;
        return lead;
    }
    size_t length = 0;
    char32_t cp = 0;
    char32_t min = 0;
    // 0xC0 and 0xC1 could only begin overlong forms, and leads above 0xF4 only values past
    // 0x10FFFF, so neither is accepted as a lead.
    if (lead >= 0xC2 && lead <= 0xDF) {
        length = 2;
        cp = lead & 0x1F;
        min = 0x80;
    } else if (lead >= 0xE0 && lead <= 0xEF) {
        length = 3;
        cp = lead & 0x0F;
        min = 0x800;
    } else if (lead >= 0xF0 && lead <= 0xF4) {
        length = 4;
        cp = lead & 0x07;
        min = 0x10000;
    } else {
        ++pos;
        return REPLACEMENT;
    }
    if (pos + length > text.size()) {
        ++pos;
        return REPLACEMENT;
    }
    // Each continuation byte adds six bits. E2 82 AC starts with 0x2, becomes 0x82 and ends as
    // 0x20AC, the euro sign.
    for (size_t k = 1; k < length; ++k) {
        unsigned char c = byte(pos + k);
        if ((c & 0xC0) != 0x80) {
            ++pos;
            return REPLACEMENT;
        }
        cp = (cp << 6) | (c & 0x3F);
    }
    // Refuses what the lead byte alone cannot rule out: overlong forms such as E0 80 80, which
    // decodes to 0 although three bytes start at 0x800, and surrogates such as ED A0 80, which is
    // 0xD800.
    if (cp < min || cp > 0x10FFFF || (cp >= 0xD800 && cp <= 0xDFFF)) {
        ++pos;
        return REPLACEMENT;
    }
    pos += length;
    return cp;
}

// Does not check cp: the caller passes a value that next_code_point can return, or another valid
// code point.
void append_utf8(std::string& out, char32_t cp)
{
    if (cp < 0x80) {
        out += static_cast<char>(cp);
    } else if (cp < 0x800) {
        out += static_cast<char>(0xC0 | (cp >> 6));
        out += static_cast<char>(0x80 | (cp & 0x3F));
    } else if (cp < 0x10000) {
        out += static_cast<char>(0xE0 | (cp >> 12));
        out += static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
        out += static_cast<char>(0x80 | (cp & 0x3F));
    } else {
        out += static_cast<char>(0xF0 | (cp >> 18));
        out += static_cast<char>(0x80 | ((cp >> 12) & 0x3F));
        out += static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
        out += static_cast<char>(0x80 | (cp & 0x3F));
    }
}

bool is_valid_utf8(std::string_view text)
{
    size_t pos = 0;
    while (pos < text.size()) {
        size_t before = pos;
        char32_t cp = next_code_point(text, pos);
        // A real U+FFFD in the text is three bytes long; a replaced byte is one.
        if (cp == REPLACEMENT && pos - before == 1)
            return false;
    }
    return true;
}

std::string sanitize_utf8(std::string_view text)
{
    if (is_valid_utf8(text))
        return std::string(text);
    std::string out;
    // The result can outgrow the input, because one invalid byte becomes the three bytes of
    // U+FFFD; the extra room covers four of them before the string has to grow.
    out.reserve(text.size() + 8);
    size_t pos = 0;
    while (pos < text.size())
        append_utf8(out, next_code_point(text, pos));
    return out;
}

bool is_whitespace(char32_t cp)
{
    switch (cp) {
    case 0x09:
    case 0x0A:
    case 0x0B:
    case 0x0C:
    case 0x0D:
    case 0x20:
    case 0x85:
    case 0xA0:
    case 0x1680:
    case 0x2028:
    case 0x2029:
    case 0x202F:
    case 0x205F:
    case 0x3000:
        return true;
    default:
        return cp >= 0x2000 && cp <= 0x200A;
    }
}

std::string_view trim_whitespace(std::string_view text)
{
    size_t begin = 0;
    size_t end = 0;
    bool seen = false;
    size_t pos = 0;
    while (pos < text.size()) {
        size_t start = pos;
        char32_t cp = next_code_point(text, pos);
        if (is_whitespace(cp))
            continue;
        if (!seen) {
            begin = start;
            seen = true;
        }
        // Moves on with each character that is not white space, so it ends just past the last one.
        // "  ab " gives begin 2 and end 4, and spaces between words stay.
        end = pos;
    }
    if (!seen)
        return text.substr(0, 0);
    return text.substr(begin, end - begin);
}

std::vector<std::string_view> split_whitespace(std::string_view text)
{
    std::vector<std::string_view> pieces;
    size_t pos = 0;
    size_t piece_start = 0;
    bool in_piece = false;
    while (pos < text.size()) {
        size_t start = pos;
        char32_t cp = next_code_point(text, pos);
        if (is_whitespace(cp)) {
            // Only the first space of a run closes a piece; "a  b" gives "a" and "b" with nothing
            // between them.
            if (in_piece)
                pieces.push_back(text.substr(piece_start, start - piece_start));
            in_piece = false;
        } else if (!in_piece) {
            piece_start = start;
            in_piece = true;
        }
    }
    if (in_piece)
        pieces.push_back(text.substr(piece_start));
    return pieces;
}

std::string to_lower(std::string_view text)
{
    std::string out;
    out.reserve(text.size());
    // Most texts are ASCII; they need no code point buffer.
    bool ascii = true;
    for (char c : text) {
        if (static_cast<unsigned char>(c) >= 0x80) {
            ascii = false;
            break;
        }
    }
    if (ascii) {
        for (char c : text)
            out += (c >= 'A' && c <= 'Z') ? static_cast<char>(c + 32) : c;
        return out;
    }
    // The whole text is decoded first because the form of a Σ depends on the letters on both sides
    // of it.
    std::u32string cps;
    cps.reserve(text.size());
    size_t pos = 0;
    while (pos < text.size())
        cps.push_back(next_code_point(text, pos));
    for (size_t i = 0; i < cps.size(); ++i) {
        char32_t cp = cps[i];
        if (cp == 0x0130) { // İ: the only unconditional multi-character mapping
            out += 'i';
            append_utf8(out, 0x0307);
        } else if (cp == 0x03A3) {
            append_utf8(out, sigma_is_word_final(cps, i) ? 0x03C2 : 0x03C3);
        } else {
            append_utf8(out, g_unichar_tolower(static_cast<gunichar>(cp)));
        }
    }
    return out;
}

}
