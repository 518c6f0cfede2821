#pragma once

// Names the native side and the pages must spell alike. Each has a twin of the
// same name in web/src/bridge/names.ts; change both together.
namespace config {

// Window labels: the operator console and the projection view.
inline constexpr const char* MAIN_WINDOW_LABEL = "main";
inline constexpr const char* PROJECTION_WINDOW_LABEL = "projection";

// Pages of the app scheme: the console, and the projection view's route in it.
inline constexpr const char* MAIN_PAGE = "index.html";
inline constexpr const char* PROJECTION_PAGE = "index.html#/projection";

// The song category that stands for every collection.
inline constexpr const char* ALL_CATEGORIES = "Todas";

}
