#include "shell/gtk/gtk_shell_impl.hpp"

#include <cstdio>

// Events, from any thread to the pages and the native listeners: queued, then
// delivered on the main thread in the order they were sent.
namespace shell::gtk {

void GtkShell::Impl::enqueue(QueuedEvent event)
{
    bool schedule = false;
    {
        std::lock_guard lock(event_mutex);
        events.push_back(std::move(event));
        schedule = !drain_scheduled;
        drain_scheduled = true;
    }
    if (schedule)
        self.post([this] { drain_events(); });
}

void GtkShell::Impl::drain_events()
{
    std::deque<QueuedEvent> batch;
    {
        std::lock_guard lock(event_mutex);
        batch.swap(events);
        drain_scheduled = false;
    }
    for (auto& e : batch)
        deliver(e);
}

void GtkShell::Impl::deliver(const QueuedEvent& e)
{
    json message { { "event", e.event }, { "payload", e.payload }, { "source", e.source.empty() ? json(nullptr) : json(e.source) } };
    std::string text = dump(message);
    if (e.target) {
        if (auto* w = find(*e.target))
            send_event(w, text);
        return;
    }
    std::vector<EventHandler> handlers;
    for (auto& [id, entry] : listeners) {
        if (entry.first == e.event)
            handlers.push_back(entry.second);
    }
    for (auto& handler : handlers) {
        try {
            handler(e.payload);
        } catch (const std::exception& ex) {
            std::fprintf(stderr, "[shell] listener de %s falhou: %s\n", e.event.c_str(), ex.what());
        }
    }
    for (auto& [label, w] : windows)
        send_event(w.get(), text);
}

// The script is the same for every event and the message travels as its
// argument: with the message inside, every event (a clock slide a second,
// to every window) was new source text for each page to compile and for its
// code cache to keep.
void GtkShell::Impl::send_event(Window* w, const std::string& message)
{
    static constexpr std::string_view BODY = "window.__ORVALEN_EVENT__ && window.__ORVALEN_EVENT__(JSON.parse(message));";
    GVariantBuilder arguments;
    g_variant_builder_init(&arguments, G_VARIANT_TYPE("a{sv}"));
    g_variant_builder_add(&arguments, "{sv}", "message", g_variant_new_string(message.c_str()));
    // WebKit reads the arguments but never takes the floating reference: left
    // floating, every event (two a second with the clock on screen) leaked its
    // message, about 4 MB an hour.
    GVariant* owned = g_variant_ref_sink(g_variant_builder_end(&arguments));
    webkit_web_view_call_async_javascript_function(w->view, BODY.data(), static_cast<gssize>(BODY.size()), owned,
        nullptr, nullptr, nullptr, nullptr, nullptr);
    g_variant_unref(owned);
}

void GtkShell::emit(const std::string& event, const json& payload)
{
    m_impl->enqueue({ std::nullopt, event, payload, {} });
}

void GtkShell::emit_to(const std::string& label, const std::string& event, const json& payload)
{
    m_impl->enqueue({ label, event, payload, {} });
}

VoidResult GtkShell::try_emit_to(const std::string& label, const std::string& event, const json& payload)
{
    {
        std::lock_guard lock(m_impl->open_mutex);
        if (m_impl->closing)
            return make_error("o programa está fechando");
        if (!m_impl->open_labels.contains(label))
            return make_error("nenhuma janela \"" + label + "\" aberta");
    }
    emit_to(label, event, payload);
    return {};
}

ListenerId GtkShell::listen(const std::string& event, EventHandler handler)
{
    ListenerId id = m_impl->next_listener++;
    m_impl->listeners.emplace(id, std::make_pair(event, std::move(handler)));
    return id;
}

void GtkShell::unlisten(ListenerId id)
{
    m_impl->listeners.erase(id);
}

}
