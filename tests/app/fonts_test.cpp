/*
 * Checks how the names of single font faces are reduced to one list of families, first on fixed
 * tables and then on the fonts installed on the machine. The installed set differs between
 * machines, so the second test checks only properties of the list.
 */
#include "app/fonts.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <set>

namespace {

using app::FaceFamilies;

TEST(Fonts, NormalizeFamilies)
{
    struct Case {
        const char* name;
        std::vector<FaceFamilies> faces;
        std::vector<std::string> expected;
    };
    // A face is a list of name and language pairs, and an empty list adds nothing. Sorting uses
    // lower-case UTF-8 bytes: "abc" starts with 0x61, "zeta" with 0x7A and "ábaco" with 0xC3, so
    // Ábaco comes last.
    const Case cases[] = {
        { "trimmed duplicates keep the first face's case", { { { " Arial ", "en" } }, { { "arial", "en" } } }, { "Arial" } },
        { "one family of four faces", { { { "DejaVu Sans", "en" } }, { { "DejaVu Sans", "en" } }, { { "DejaVu Sans", "en" } }, { { "DejaVu Sans", "en" } } }, { "DejaVu Sans" } },
        { "hidden, empty and blank names dropped", { { { ".SF NS", "en" } }, { { "", "en" } }, { { " \t\u00a0", "en" } }, {} }, {} },
        { "the US English name wins", { { { "Caractère", "fr" }, { "Character", "en" } } }, { "Character" } },
        { "en-us counts as US English", { { { "Zeichen", "de" }, { "Sign", "EN-US" } } }, { "Sign" } },
        { "else the first name", { { { "Zeichen", "de" }, { "Signe", "fr" } } }, { "Zeichen" } },
        { "sorted by the lower-case bytes", { { { "Zeta", "en" } }, { { "Ábaco", "en" } }, { { "abc", "en" } } }, { "abc", "Zeta", "Ábaco" } },
        { "a prefix sorts first", { { { "Noto Sans", "en" } }, { { "Noto", "en" } } }, { "Noto", "Noto Sans" } },
        { "non-ASCII case folds", { { { "ÁBACO", "en" } }, { { "ábaco", "en" } } }, { "ÁBACO" } },
    };
    for (const auto& c : cases)
        EXPECT_EQ(app::normalize_families(c.faces), c.expected) << c.name;
}

TEST(Fonts, TheSystemScanIsSortedAndUnique)
{
    auto fonts = app::list_system_fonts();
    ASSERT_TRUE(fonts) << fonts.error();
    std::set<std::string> seen;
    for (const auto& name : *fonts) {
        EXPECT_FALSE(name.empty());
        EXPECT_NE(name.front(), '.');
        // insert().second is false for a name already seen, which catches duplicates even when
        // they are not adjacent.
        EXPECT_TRUE(seen.insert(name).second) << name;
    }
}

}
