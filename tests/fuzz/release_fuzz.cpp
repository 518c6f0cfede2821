// The release side: the update manifest and the channel check, the rule for
// update addresses, and the order of versions (a strict total order).
#include "fuzz_check.hpp"

#include "diag/channel.hpp"
#include "diag/semver.hpp"
#include "shell/updater_plugin.hpp"

namespace {

void check_order(std::string_view a_text, std::string_view b_text, std::string_view c_text)
{
    auto a = diag::SemVer::parse(a_text);
    auto b = diag::SemVer::parse(b_text);
    auto c = diag::SemVer::parse(c_text);
    if (a) {
        FUZZ_CHECK((*a <=> *a) == 0);
        // Reading the parts back as text gives the same version.
        std::string again = std::to_string(a->major) + "." + std::to_string(a->minor) + "." + std::to_string(a->patch);
        for (size_t i = 0; i < a->pre.size(); ++i)
            again += (i ? "." : "-") + a->pre[i];
        for (size_t i = 0; i < a->build.size(); ++i)
            again += (i ? "." : "+") + a->build[i];
        FUZZ_CHECK(again == a_text);
    }
    if (a && b) {
        auto ab = *a <=> *b;
        FUZZ_CHECK((ab < 0) == ((*b <=> *a) > 0));
        FUZZ_CHECK((ab == 0) == (*a == *b));
        FUZZ_CHECK((ab == 0) == (a_text == b_text));
    }
    if (a && b && c && *a < *b && *b < *c)
        FUZZ_CHECK(*a < *c);
}

}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    auto input = fuzz::text(data, size);

    // Versions: three texts separated by newlines.
    auto [first, rest] = fuzz::split(input, '\n');
    auto [second, third] = fuzz::split(rest, '\n');
    check_order(first, second, third);
    auto check = diag::updater::channel_check(std::string(first), second);
    if (check && check->version)
        FUZZ_CHECK(*check->version == first);

    // The whole input as a release manifest for the running version 0.6.0.
    shell::UpdaterPluginConfig config;
    config.endpoint = "https://releases.invalid/latest.json";
    config.current_version = "0.6.0";
    auto manifest = shell::read_update_manifest(input, config);
    if (manifest && *manifest) {
        const auto& update = **manifest;
        auto offered = diag::SemVer::parse(diag::updater::strip_leading_v(update.version));
        FUZZ_CHECK(offered.has_value());
        FUZZ_CHECK(*offered > *diag::SemVer::parse("0.6.0"));
    } else if (!manifest) {
        FUZZ_CHECK(!manifest.error().empty());
    }

    // Update addresses stay under the release base.
    auto url = diag::updater::resolve_release_url("https://releases.invalid/", input);
    if (url)
        FUZZ_CHECK(url->starts_with("https://releases.invalid/"));
    return 0;
}
