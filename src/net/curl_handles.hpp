/*
 * Ties each kind of libcurl handle to its own cleanup function through unique_ptr, so leaving a
 * scope early still frees it, and exactly once.
 */
#pragma once

#include <curl/curl.h>

#include <memory>

// RAII for the libcurl handles, in one place.
namespace net::curl {

struct EasyDeleter {
    void operator()(CURL* handle) const { curl_easy_cleanup(handle); }
};
using Easy = std::unique_ptr<CURL, EasyDeleter>;

struct ShareDeleter {
    void operator()(CURLSH* handle) const { curl_share_cleanup(handle); }
};
using Share = std::unique_ptr<CURLSH, ShareDeleter>;

struct SlistDeleter {
    void operator()(curl_slist* list) const { curl_slist_free_all(list); }
};
using Slist = std::unique_ptr<curl_slist, SlistDeleter>;

}
