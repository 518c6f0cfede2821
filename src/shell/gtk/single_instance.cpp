/*
 * Registers a GApplication under the given id and reads the single-instance role from the outcome:
 * a failed registration or a missing bus gives Unprotected, a remote application gives Secondary,
 * and anything else gives Primary. A Secondary activates the running copy before claim returns. In
 * a Primary, that request arrives as the "activate" signal, which runs the handler stored by
 * on_activate. The role is fixed at construction, so it still reads Primary after release has
 * given the name away.
 */
#include "shell/gtk/single_instance.hpp"

#include "shell/gtk/glib_ptr.hpp"

#include <gio/gio.h>

#include <cstdio>

namespace shell::gtk {

struct SingleInstance::Impl {
    GObjectPtr<GApplication> app;
    std::string id;
    std::function<void()> handler;
    bool released { false };
};

namespace {

// "app.orvalen.projecao" → "/app/orvalen/projecao", as GApplication exports itself.
std::string object_path(const std::string& id)
{
    // D-Bus object paths allow no hyphen, so "a.my-app" becomes "/a/my_app". The path must match
    // the exported one or the direct Activate call finds no object.
    std::string path = "/";
    for (char c : id)
        path += c == '.' ? '/' : (c == '-' ? '_' : c);
    return path;
}

}

std::unique_ptr<SingleInstance> SingleInstance::claim(const std::string& application_id)
{
    auto impl = std::make_unique<Impl>();
    impl->id = application_id;
    impl->app.reset(g_application_new(application_id.c_str(), G_APPLICATION_DEFAULT_FLAGS));
    // Moving the unique_ptr leaves the Impl at the same heap address, so this pointer stays good
    // as signal data after the constructor takes ownership.
    Impl* raw = impl.get();
    g_signal_connect(impl->app.get(), "activate", G_CALLBACK(+[](GApplication*, gpointer data) {
        auto* impl = static_cast<Impl*>(data);
        // An activation that comes before on_activate has stored a handler is dropped; calling an
        // empty std::function would throw.
        if (impl->handler)
            impl->handler();
    }), raw);

    GError* error_raw = nullptr;
    if (!g_application_register(impl->app.get(), nullptr, &error_raw)) {
        GErrorPtr error(error_raw);
        std::fprintf(stderr, "single-instance: sem proteção (%s)\n", error_text(error.get()).c_str());
        return std::unique_ptr<SingleInstance>(new SingleInstance(std::move(impl), Role::Unprotected));
    }
    GDBusConnection* bus = g_application_get_dbus_connection(impl->app.get());
    if (!g_application_get_is_remote(impl->app.get())) {
        // Registration also succeeds without a session bus, and the application is then not
        // remote, so only the connection tells a real owner from an unprotected run.
        Role role = bus ? Role::Primary : Role::Unprotected;
        return std::unique_ptr<SingleInstance>(new SingleInstance(std::move(impl), role));
    }

    // Another copy runs. Ask it to come forward and wait for its answer, so the
    // first window is in front by the time this process ends.
    bool delivered = false;
    if (bus) {
        GVariantBuilder platform;
        g_variant_builder_init(&platform, G_VARIANT_TYPE("a{sv}"));
        GError* call_raw = nullptr;
        // The new variant consumes the builder and the call consumes the variant, so neither is
        // freed here. The call blocks for at most 5 seconds.
        GVariant* reply = g_dbus_connection_call_sync(bus, application_id.c_str(), object_path(application_id).c_str(),
            "org.freedesktop.Application", "Activate", g_variant_new("(a{sv})", &platform), nullptr,
            G_DBUS_CALL_FLAGS_NONE, 5000, nullptr, &call_raw);
        GErrorPtr call_error(call_raw);
        if (reply) {
            g_variant_unref(reply);
            delivered = true;
        }
    }
    // With no reply, fall back to GApplication's own activation, which waits for no answer; the
    // flush pushes the message out before this process can end.
    if (!delivered) {
        g_application_activate(impl->app.get());
        if (bus)
            g_dbus_connection_flush_sync(bus, nullptr, nullptr);
    }
    return std::unique_ptr<SingleInstance>(new SingleInstance(std::move(impl), Role::Secondary));
}

SingleInstance::SingleInstance(std::unique_ptr<Impl> impl, Role role)
    : m_impl(std::move(impl))
    , m_role(role)
{
}

SingleInstance::~SingleInstance() = default;

void SingleInstance::on_activate(std::function<void()> handler)
{
    m_impl->handler = std::move(handler);
}

void SingleInstance::release()
{
    if (m_impl->released || m_role != Role::Primary)
        return;
    m_impl->released = true;
    GDBusConnection* bus = g_application_get_dbus_connection(m_impl->app.get());
    if (!bus)
        return;
    // Waits up to 2 seconds for the bus to answer. A failure is ignored, since the reply is used
    // only to be freed.
    GVariant* reply = g_dbus_connection_call_sync(bus, "org.freedesktop.DBus", "/org/freedesktop/DBus",
        "org.freedesktop.DBus", "ReleaseName", g_variant_new("(s)", m_impl->id.c_str()), nullptr,
        G_DBUS_CALL_FLAGS_NONE, 2000, nullptr, nullptr);
    if (reply)
        g_variant_unref(reply);
    g_dbus_connection_flush_sync(bus, nullptr, nullptr);
}

}
