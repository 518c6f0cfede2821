#include "shell/gtk/gtk_shell_impl.hpp"

#include "shell/gtk/gpu_probe.hpp"

#include <cstdio>
#include <cstdlib>

// What every web view shares: the web context (data directories, schemes, how
// pages paint), and what a view may load or open, and what happens when its page dies.
namespace shell::gtk {

WebKitWebContext* GtkShell::Impl::context()
{
    if (web_context)
        return web_context.get();
    std::string data = paths.applocaldata.string();
    std::string cache = (paths.appcache / "webkit").string();
    GObjectPtr<WebKitWebsiteDataManager> manager(webkit_website_data_manager_new(
        "base-data-directory", data.c_str(), "base-cache-directory", cache.c_str(), nullptr));
    web_context.reset(webkit_web_context_new_with_website_data_manager(manager.get()));
    // Every page comes from the program itself: nothing is worth caching
    // between loads, and the caches of a browser only cost memory.
    webkit_web_context_set_cache_model(web_context.get(), WEBKIT_CACHE_MODEL_DOCUMENT_VIEWER);
    register_schemes(web_context.get(), &scheme_context);
    choose_painting();
    return web_context.get();
}

// Composited layers drawn through GL cost each web process a large share of
// its memory and, when the only GL is the CPU fallback, paint slower than the
// software path; with a GPU they paint through it. Decided once, for every view.
void GtkShell::Impl::choose_painting()
{
    const char* value = std::getenv(ACCELERATION_VARIABLE);
    std::optional<std::string_view> override_value;
    if (value)
        override_value = value;
    // The look at the machine is skipped when the override decides alone.
    bool decided = override_value && (*override_value == "never" || *override_value == "always");
    AccelerationChoice choice = choose_acceleration(override_value, decided ? GpuKind::Absent : probe_gpu());
    acceleration = choice.acceleration == Acceleration::Hardware ? WEBKIT_HARDWARE_ACCELERATION_POLICY_ALWAYS
                                                                 : WEBKIT_HARDWARE_ACCELERATION_POLICY_NEVER;
    std::fprintf(stderr, "[shell] pintura %s: %s\n",
        choice.acceleration == Acceleration::Hardware ? "pela GPU" : "em software", choice.reason.c_str());
}

gboolean GtkShell::Impl::on_decide_policy(WebKitWebView*, WebKitPolicyDecision* decision, WebKitPolicyDecisionType type, gpointer)
{
    if (type == WEBKIT_POLICY_DECISION_TYPE_RESPONSE) {
        auto* response = WEBKIT_RESPONSE_POLICY_DECISION(decision);
        if (!webkit_response_policy_decision_is_mime_type_supported(response))
            webkit_policy_decision_ignore(decision); // never start a download
        else
            webkit_policy_decision_use(decision);
        return TRUE;
    }
    if (type == WEBKIT_POLICY_DECISION_TYPE_NEW_WINDOW_ACTION) {
        webkit_policy_decision_ignore(decision);
        return TRUE;
    }
    auto* navigation = WEBKIT_NAVIGATION_POLICY_DECISION(decision);
    WebKitNavigationAction* action = webkit_navigation_policy_decision_get_navigation_action(navigation);
    const char* uri = webkit_uri_request_get_uri(webkit_navigation_action_get_request(action));
    // The views show only the program's own pages: a dropped file or a foreign
    // link must not replace the console with something that could call commands.
    if (is_app_page(uri) || (uri && std::string_view(uri) == "about:blank"))
        webkit_policy_decision_use(decision);
    else
        webkit_policy_decision_ignore(decision);
    return TRUE;
}

GtkWidget* GtkShell::Impl::on_create(WebKitWebView*, WebKitNavigationAction*, gpointer)
{
    return nullptr; // window.open opens nothing
}

void GtkShell::Impl::on_web_process_terminated(WebKitWebView* view, WebKitWebProcessTerminationReason reason, gpointer data)
{
    std::fprintf(stderr, "[shell] processo da página terminou (motivo %d); recarregando\n", static_cast<int>(reason));
    // Whatever the lost page had said about itself no longer holds for the
    // one that loads in its place.
    auto handlers = static_cast<Window*>(data)->on_reloaded;
    for (auto& handler : handlers)
        handler();
    webkit_web_view_reload(view);
}

}
