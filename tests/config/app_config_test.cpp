/*
 * Builds the application configuration from default or adjusted BuildSettings and compares the
 * resulting values with fixed expectations. Settings flow one way: a test takes the defaults, may
 * override entries with set, and only then calls app_config, which returns the finished structure.
 * The icon and version parser are exercised directly, without settings.
 */
#include "config/app_config.hpp"

#include <gtest/gtest.h>

#include <algorithm>

namespace {

TEST(AppConfig, IdentityAndTheMainWindow)
{
    auto settings = config::BuildSettings::defaults();
    auto app = config::app_config(settings);
    EXPECT_EQ(app.product_name, "Projeção Orvalen");
    EXPECT_EQ(app.version, "0.6.0");
    EXPECT_EQ(app.identifier, "app.orvalen.projecao");
    EXPECT_EQ(app.package_name, "projecao-orvalen");
    EXPECT_EQ(app.package.name, "Projeção Orvalen");
    EXPECT_EQ(app.package.semver.major, 0);
    EXPECT_EQ(app.package.semver.minor, 6);
    EXPECT_EQ(app.package.semver.patch, 0);
    EXPECT_EQ(app.bundle_type, "AppImage");

    ASSERT_EQ(app.windows.size(), 1u);
    const auto& main = app.windows[0];
    EXPECT_EQ(main.label, "main");
    EXPECT_EQ(main.url, "index.html");
    EXPECT_EQ(main.title, "Orvalen");
    EXPECT_EQ(main.width, 1200);
    EXPECT_EQ(main.height, 800);
    EXPECT_TRUE(main.center && main.decorations && main.resizable && main.visible && main.focus && main.create);
    EXPECT_FALSE(main.fullscreen || main.maximized || main.always_on_top || main.transparent || main.zoom_hotkeys_enabled);
    // Comparing addresses shows that main_window hands back one shared object on repeated calls,
    // not a fresh copy.
    EXPECT_EQ(&config::main_window(), &config::main_window());
    EXPECT_EQ(config::main_window().label, "main");
}

TEST(AppConfig, UpdaterFollowsTheBuildSettings)
{
    auto settings = config::BuildSettings::defaults();
    // Overrides must be in place before app_config runs. The base URL already ends in a slash, and
    // the expected endpoint is that URL with latest.json appended and no doubled slash.
    ASSERT_TRUE(settings.set("release_base_url", "http://127.0.0.1:4321/rel/"));
    ASSERT_TRUE(settings.set("update_public_key", "KEY"));
    auto app = config::app_config(settings);
    ASSERT_EQ(app.updater.endpoints.size(), 1u);
    EXPECT_EQ(app.updater.endpoints[0], "http://127.0.0.1:4321/rel/latest.json");
    EXPECT_EQ(app.updater.pubkey, "KEY");
    EXPECT_EQ(app.updater.windows_install_mode, "passive");
}

TEST(AppConfig, DefaultIconIsA32By32RgbaImageWithVisiblePixels)
{
    auto icon = config::default_window_icon();
    EXPECT_EQ(icon.width, 32);
    EXPECT_EQ(icon.height, 32);
    ASSERT_EQ(icon.pixels.size(), 32u * 32u * 4u);
    size_t opaque = 0;
    // Pixels take four bytes in RGBA order, so alpha sits at offsets 3, 7, 11 and so on.
    for (size_t i = 3; i < icon.pixels.size(); i += 4)
        opaque += icon.pixels[i] > 0;
    // A quarter of 1024 pixels is 256, so at least 257 need a non-zero alpha.
    EXPECT_GT(opaque, 32u * 32u / 4) << "the icon is (nearly) transparent";
}

TEST(AppConfig, VersionsParseIntoTheirParts)
{
    struct Case {
        const char* text;
        int major, minor, patch;
    };
    // Absent parts count as zero, so "2" gives 2.0.0. A part that is not a number also becomes
    // zero without stopping the parse: "1.x.4" still yields patch 4.
    const Case cases[] = {
        { "0.6.0", 0, 6, 0 },
        { "1.12.3", 1, 12, 3 },
        { "2", 2, 0, 0 },
        { "1.x.4", 1, 0, 4 },
        { "", 0, 0, 0 },
    };
    for (const auto& c : cases) {
        auto v = config::parse_version(c.text);
        EXPECT_EQ(v.major, c.major) << c.text;
        EXPECT_EQ(v.minor, c.minor) << c.text;
        EXPECT_EQ(v.patch, c.patch) << c.text;
    }
}

}
