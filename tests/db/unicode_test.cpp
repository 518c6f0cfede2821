/*
 * Pins how text is lower-cased, split, repaired and folded, as tables of input and expected
 * output. The first three tests cover general Unicode helpers, the last two the folding done by
 * the song code, where normalize_pt joins lower-casing, accent folding, punctuation removal and
 * white space clean-up.
 */
#include "db/songs.hpp"
#include "util/unicode.hpp"

#include <gtest/gtest.h>

namespace {

TEST(Unicode, LowerCaseFollowsUnicodeNotTheLocale)
{
    struct Case {
        const char* input;
        const char* expected;
    };
    // Two rows need more than a letter-by-letter table: İ grows into i plus the combining dot
    // U+0307, and Σ becomes ς at the end of a word but σ at its start.
    const Case cases[] = {
        { "CORAÇÃO VALENTE", "coração valente" },
        { "ÉÀÕÜÑ", "éàõüñ" },
        { "ĀĂĄĆĈŁŒŠŸ", "āăąćĉłœšÿ" },
        { "İstanbul", "i\xcc\x87stanbul" },
        { "ΟΔΟΣ ΣΑ", "οδος σα" },
        { "ABC xyz 123", "abc xyz 123" },
        { "", "" },
    };
    for (const auto& c : cases)
        EXPECT_EQ(util::unicode::to_lower(c.input), c.expected) << c.input;
}

TEST(Unicode, WhiteSpaceIsTheUnicodeProperty)
{
    struct Case {
        const char* input;
        const char* trimmed;
        std::vector<std::string> pieces;
    };
    // Trimming leaves inner white space alone, while splitting drops runs of it and yields no
    // empty pieces. The literals "\x1c" and "a" are written apart because a is a hex digit and
    // would join the escape.
    const Case cases[] = {
        { "  a  b ", "a  b", { "a", "b" } },
        { "\t\n\v\f\r x \u00a0", "x", { "x" } },
        { "\u3000palavra\u2003outra\u2029", "palavra\u2003outra", { "palavra", "outra" } },
        { "\u200bzero", "\u200bzero", { "\u200bzero" } }, // U+200B is not white space
        { "\x1c" "a", "\x1c" "a", { "\x1c" "a" } },         // neither are the C0 separators
        { "   ", "", {} },
    };
    for (const auto& c : cases) {
        EXPECT_EQ(util::unicode::trim_whitespace(c.input), c.trimmed) << c.input;
        auto pieces = util::unicode::split_whitespace(c.input);
        EXPECT_EQ(std::vector<std::string>(pieces.begin(), pieces.end()), c.pieces) << c.input;
    }
}

TEST(Unicode, InvalidBytesBecomeReplacementCharacters)
{
    struct Case {
        std::string input;
        std::string expected;
    };
    const Case cases[] = {
        { "válido", "válido" },
        { std::string("a\xffz", 3), "a\uFFFDz" },
        { std::string("\xc3", 1), "\uFFFD" },
        { std::string("\xed\xa0\x80", 3), "\uFFFD\uFFFD\uFFFD" }, // a surrogate
        { std::string("\xc0\xaf", 2), "\uFFFD\uFFFD" },           // overlong
        { std::string("a\0b", 3), std::string("a\0b", 3) },
    };
    for (const auto& c : cases) {
        EXPECT_EQ(util::unicode::sanitize_utf8(c.input), c.expected);
        // Text is valid exactly when the repair changes nothing, so one table tests both
        // functions; a NUL byte is valid.
        EXPECT_EQ(util::unicode::is_valid_utf8(c.input), c.input == c.expected);
    }
}

TEST(Folding, FoldAccentChangesOnlyTheTwentySevenLetters)
{
    std::u32string changed = U"àáâãäçèéêëìíîïñòóôõöùúûü";
    std::u32string plain = U"aaaaaceeeeiiiinooooouuuu";
    ASSERT_EQ(changed.size(), plain.size());
    for (size_t i = 0; i < changed.size(); ++i)
        EXPECT_EQ(db::songs::fold_accent(changed[i]), plain[i]) << i;
    for (char32_t c : std::u32string(U"ÀÉÇÑÜåæðøýÿ÷aZ1-ő"))
        EXPECT_EQ(db::songs::fold_accent(c), c) << static_cast<unsigned>(c);
    // The first loop showed that the 24 listed letters change; a count of 24 below U+0250 then
    // proves that no others in that range do.
    size_t count = 0;
    for (char32_t c = 0; c < 0x250; ++c)
        count += db::songs::fold_accent(c) != c;
    EXPECT_EQ(count, 24u); // à-ä (5), ç, è-ë (4), ì-ï (4), ñ, ò-ö (5), ù-ü (4)
    EXPECT_EQ(db::songs::fold_accents("Ação É ñ"), "Acao É n");
}

TEST(Folding, NormalizePt)
{
    struct Case {
        const char* input;
        const char* expected;
    };
    // Lower-casing has to come before folding, which leaves capitals alone: Ö becomes ö and then
    // o, whereas å has no folding. A hyphen vanishes without leaving a space, and * and ^ stay.
    const Case cases[] = {
        { "Ação, já!", "acao ja" },
        { "Guarda-chuva", "guardachuva" },
        { "ÅNGSTRÖM", "ångstrom" },
        { "", "" },
        { "  Deus \t é   fiel\n ", "deus e fiel" },
        { "\"Quem?\" (ele): sim; não. 'x'", "quem ele sim nao x" },
        { "Ç*Ã^O", "c*a^o" },
    };
    for (const auto& c : cases)
        EXPECT_EQ(db::songs::normalize_pt(c.input), c.expected) << c.input;
}

}
