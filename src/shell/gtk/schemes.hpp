#pragma once

#include "shell/app_paths.hpp"

#include <webkit2/webkit2.h>

#include <functional>
#include <optional>
#include <string>

// The two URI schemes of the program's web views: "orvalen" (the embedded pages
// and the readFile byte path) and "orvalen-file" (files of the data directory).
namespace shell::gtk {

inline constexpr const char* APP_SCHEME = "orvalen";
inline constexpr const char* FILE_SCHEME = "orvalen-file";

struct SchemeContext {
    AppPaths paths;
    // The label of the window that holds a view, if it is one of ours.
    std::function<std::optional<std::string>(WebKitWebView*)> label_of;
};

// Main thread, once, before the first view. Registers both schemes as secure and
// CORS-enabled. The work of each request (decoding, file reads) runs on GIO's
// thread pool; every request is finished with a response or an error on the
// main thread. `context` must outlive the web context.
void register_schemes(WebKitWebContext* web_context, SchemeContext* context);

}
