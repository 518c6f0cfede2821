#include "app/guide.hpp"

#include <chrono>

namespace app {

bool guide_section_exists(std::string_view url, std::string_view guide_prefix, net::HttpClient& client)
{
    if (guide_prefix.empty() || !url.starts_with(guide_prefix))
        return false;
    net::Request request;
    request.method = net::Method::Head;
    request.url = std::string(url);
    request.timeout = std::chrono::seconds(3);
    auto response = client.fetch(request);
    if (response)
        return true;
    if (response.error().stage == net::FailureStage::Status)
        return response.error().status != 404 && response.error().status != 410;
    // No answer at all, or an answer whose (empty) body failed: not a 404/410.
    return true;
}

}
