// Names the pages and the native side must spell alike. Each has a twin of the
// same name in src/config/shared_names.hpp; change both together.

/** Window labels: the operator console and the projection view. */
export const MAIN_WINDOW_LABEL = "main";
export const PROJECTION_WINDOW_LABEL = "projection";

/** Pages of the app scheme: the console, and the projection view's route in it. */
export const MAIN_PAGE = "index.html";
export const PROJECTION_ROUTE = "/projection";
export const PROJECTION_PAGE = `${MAIN_PAGE}#${PROJECTION_ROUTE}`;

/** The song category that stands for every collection. */
export const ALL_CATEGORIES = "Todas";
