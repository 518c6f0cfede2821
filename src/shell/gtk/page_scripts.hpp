#pragma once

#include <nlohmann/json.hpp>

#include <string>
#include <string_view>

// Scripts the shell adds to every page of its web views.
namespace shell::gtk {

// At document start: the window's label and a queue that keeps native events
// until the bridge module replaces window.__ORVALEN_EVENT__ with its handler and
// drains window.__ORVALEN_EVENT_QUEUE__.
inline std::string bootstrap_script(std::string_view label)
{
    std::string quoted = nlohmann::json(std::string(label)).dump();
    return "(function () {\n"
           "  if (window.__ORVALEN_EVENT_QUEUE__) return;\n"
           "  Object.defineProperty(window, '__ORVALEN_WINDOW_LABEL__', { value: "
        + quoted + ", writable: false, configurable: false });\n"
                   "  var queue = [];\n"
                   "  window.__ORVALEN_EVENT_QUEUE__ = queue;\n"
                   "  window.__ORVALEN_EVENT__ = function (message) { queue.push(message); };\n"
                   "})();\n";
}

// Links that ask for a new window (target "_blank") or are clicked with Ctrl or
// Shift open in the desktop's browser instead of the web view, when the page has
// not handled the click itself and the address is http, https, mailto or tel.
inline constexpr std::string_view LINK_OPENER_SCRIPT = R"JS((function () {
  var schemes = ['http:', 'https:', 'mailto:', 'tel:'];
  window.addEventListener('click', function (event) {
    if (event.defaultPrevented || event.button !== 0 || event.metaKey || event.altKey) return;
    var start = event.target;
    var link = start && start.closest ? start.closest('a[href]') : null;
    if (!link) return;
    var url;
    try { url = new URL(link.href, document.baseURI); } catch (e) { return; }
    var newWindow = link.target === '_blank' || event.ctrlKey || event.shiftKey;
    if (!newWindow || schemes.indexOf(url.protocol) < 0) return;
    event.preventDefault();
    var handler = window.webkit && window.webkit.messageHandlers && window.webkit.messageHandlers.orvalen;
    if (handler) handler.postMessage(JSON.stringify({ cmd: 'plugin:opener|open_url', args: { url: url.href } })).catch(function () {});
  });
})();
)JS";

}
