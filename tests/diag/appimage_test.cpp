/*
 * Checks how the value of an environment variable is turned into the paths used by an update, and
 * how the files an update leaves behind are removed. appimage_paths yields the backup and new
 * paths, and remove_update_leftovers then deletes those two.
 */
#include "diag/appimage.hpp"
#include "support/temp_home.hpp"

#include <gtest/gtest.h>

#include <fstream>

namespace {

namespace fs = std::filesystem;

TEST(AppImage, OnlyAnAbsolutePathToARegularFileCounts)
{
    test::TempDir dir;
    std::ofstream(dir / "Orvalen.AppImage").put('x');
    fs::create_directories(dir / "pasta");
    // The refused values share this one message, so the reason for a refusal is not reported.
    const std::string not_appimage = "Variavel de ambiente APPIMAGE nao encontrada — app nao esta rodando como AppImage";
    struct Case {
        const char* name;
        std::optional<std::string> value;
        bool counts;
    };
    const Case cases[] = {
        { "unset", std::nullopt, false },
        { "empty", "", false },
        { "relative", "Orvalen.AppImage", false },
        { "missing file", (dir / "nada.AppImage").string(), false },
        { "a directory", (dir / "pasta").string(), false },
        { "the file", (dir / "Orvalen.AppImage").string(), true },
    };
    for (const auto& c : cases) {
        auto paths = diag::updater::appimage_paths(c.value);
        ASSERT_EQ(paths.has_value(), c.counts) << c.name;
        if (!paths) {
            EXPECT_EQ(paths.error(), not_appimage) << c.name;
            continue;
        }
        // The suffixes are added to the full file name, not put in place of .AppImage. Neither of
        // the two files has to exist at this point.
        EXPECT_EQ(paths->backup, dir / "Orvalen.AppImage.bak");
        EXPECT_EQ(paths->fresh, dir / "Orvalen.AppImage.new");
    }
}

TEST(AppImage, LeftoversOfAnUpdateAreRemoved)
{
    test::TempDir dir;
    // outro.bak shows that removal goes by the two exact paths and not by the ending .bak.
    for (const char* name : { "Orvalen.AppImage", "Orvalen.AppImage.bak", "Orvalen.AppImage.new", "outro.bak" })
        std::ofstream(dir / name).put('x');
    auto paths = diag::updater::appimage_paths((dir / "Orvalen.AppImage").string());
    ASSERT_TRUE(paths);
    diag::updater::remove_update_leftovers(*paths);
    EXPECT_TRUE(fs::exists(dir / "Orvalen.AppImage"));
    EXPECT_FALSE(fs::exists(dir / "Orvalen.AppImage.bak"));
    EXPECT_FALSE(fs::exists(dir / "Orvalen.AppImage.new"));
    EXPECT_TRUE(fs::exists(dir / "outro.bak"));
}

}
