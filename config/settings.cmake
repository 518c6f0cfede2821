# Addresses and keys the program is built with. Tests override them at run time
# (orvalen-cmd --set KEY=VALUE, or the parameters of the classes they drive), so
# every test talks to fakes on 127.0.0.1. Placeholders live under .invalid where
# the real service is not known here.
set(ORVALEN_SONGS_SERVICE_URL "https://api.orvalen.invalid" CACHE STRING "Songs service origin, no trailing slash")
set(ORVALEN_SONGS_SERVICE_KEY "0rv4l3nS0ngsK3yPl4c3h0ld3r00000" CACHE STRING "Songs service API key (32 ASCII letters and digits)")
set(ORVALEN_WEBHOOK_BASE_URL "https://hooks.orvalen.invalid" CACHE STRING "Webhook origin")
set(ORVALEN_RELEASE_BASE_URL "https://releases.orvalen.invalid/projecao/" CACHE STRING "Release server base address, ending with /")
set(ORVALEN_UPDATE_PUBLIC_KEY "dW50cnVzdGVkIGNvbW1lbnQ6IG1pbmlzaWduIHB1YmxpYyBrZXkgQjQ0M0U1QjlGNzQ0QjA3QQpSV1I2c0VUM3VlVkR0RWx0MlNuN3NPTC9UcnBhSWtKOE5Nb2xWY0phbjdXdHBXbjg2a2Z1aEVwTQo=" CACHE STRING "Base64 of the minisign public-key file that signs updates")
set(ORVALEN_GUIDE_SITE_URL "https://orvalen.invalid" CACHE STRING "Guide site origin")
set(ORVALEN_CONNECTIVITY_PROBE_URL "https://probe.orvalen.invalid/generate_204" CACHE STRING "HTTPS connectivity probe")
set(ORVALEN_CLOCK_PROBE_URL "http://probe.orvalen.invalid/generate_204" CACHE STRING "Plain-HTTP clock probe")
file(STRINGS "${CMAKE_SOURCE_DIR}/config/version.txt" ORVALEN_VERSION LIMIT_COUNT 1)
