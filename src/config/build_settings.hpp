#pragma once

#include "util/result.hpp"

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace config {

// The program's version, shared with the pages (both read config/version.txt).
std::string_view app_version();
// Build time as RFC 3339 UTC, fixed when the program was configured.
std::string_view build_timestamp();
// The same moment in whole seconds since the Unix epoch, as the diagnostic
// uploads send it (nothing only for a build that supplies none).
std::optional<uint64_t> build_epoch_seconds();

inline constexpr std::string_view PRODUCT_NAME = "Projeção Orvalen";
inline constexpr std::string_view IDENTIFIER = "app.orvalen.projecao";
inline constexpr std::string_view PACKAGE_NAME = "projecao-orvalen";
inline constexpr std::string_view MAIN_WINDOW_TITLE = "Orvalen";

// Addresses and keys fixed at build time (config/settings.cmake). They travel as
// a value into every class that talks to the network, so tests can point them at
// local fakes without environment variables.
struct BuildSettings {
    std::string songs_service_url;      // origin, no trailing slash
    std::string songs_service_key;      // 32 ASCII letters and digits
    std::string webhook_base_url;       // origin; "/webhook/…" paths are appended
    std::string release_base_url;       // ends with "/"
    std::string update_public_key;      // Base64 of a minisign public-key file
    std::string guide_site_url;         // origin; the guide prefix is it + "/guia/"
    std::string connectivity_probe_url; // HTTPS ".../generate_204"
    std::string clock_probe_url;        // plain HTTP ".../generate_204"

    static BuildSettings defaults();

    // Overrides one setting by its name ("songs_service_url=http://127.0.0.1:9"),
    // for the command runner's --set. Unknown names are an error.
    VoidResult set(std::string_view name, std::string value);

    std::string guide_prefix() const { return guide_site_url + "/guia/"; }
};

}
