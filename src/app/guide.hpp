#pragma once

#include "net/http_client.hpp"

#include <string>
#include <string_view>

namespace app {

// Whether a guide page exists: false at once, without a request, for an address
// outside the guide prefix; else a HEAD request with a 3 s time-out that answers
// false only for 404 and 410. A failed request answers true, so the console
// still offers the link when the site cannot be reached. Blocking: run it on the
// runtime's blocking pool.
bool guide_section_exists(std::string_view url, std::string_view guide_prefix, net::HttpClient& client);

}
