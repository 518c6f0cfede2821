#pragma once

#include <string>
#include <string_view>
#include <vector>

// Small UTF-8 helpers for the texts people type: search queries, song titles,
// tag names. They follow the Unicode properties (White_Space, lower-case
// mappings) rather than the C locale, so "ÇÃO" lower-cases and U+00A0 counts as
// a space whatever the process's locale is. Any thread.
namespace util::unicode {

// Decodes one code point at `pos` and advances it. Invalid or truncated
// sequences give U+FFFD and advance by one byte.
char32_t next_code_point(std::string_view text, size_t& pos);
void append_utf8(std::string& out, char32_t cp);

bool is_valid_utf8(std::string_view text);
// The text unchanged when it is valid UTF-8; otherwise each invalid byte becomes
// U+FFFD, so the result can always be written as JSON.
std::string sanitize_utf8(std::string_view text);

// The Unicode White_Space property.
bool is_whitespace(char32_t cp);

std::string_view trim_whitespace(std::string_view text);
// Pieces between runs of white space; no empty pieces.
std::vector<std::string_view> split_whitespace(std::string_view text);

// Full lower-case mapping of a whole text, independent of the locale
// (İ becomes "i̇", a word-final Σ becomes ς). Invalid bytes become U+FFFD.
std::string to_lower(std::string_view text);

}
