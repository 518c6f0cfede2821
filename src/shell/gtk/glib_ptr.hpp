#pragma once

#include <glib-object.h>
#include <glib.h>

#include <memory>
#include <string>

// RAII for the GLib handles the GTK layer holds: one owner type per handle kind.
namespace shell::gtk {

struct GObjectUnref {
    void operator()(gpointer object) const
    {
        if (object)
            g_object_unref(object);
    }
};

// Owns one reference to a GObject.
template<class T>
using GObjectPtr = std::unique_ptr<T, GObjectUnref>;

// Takes a new reference (for objects we only borrow from a signal).
template<class T>
GObjectPtr<T> ref_object(T* object)
{
    return GObjectPtr<T>(object ? static_cast<T*>(g_object_ref(object)) : nullptr);
}

struct GErrorFree {
    void operator()(GError* error) const
    {
        if (error)
            g_error_free(error);
    }
};
using GErrorPtr = std::unique_ptr<GError, GErrorFree>;

struct GFreeDeleter {
    void operator()(gpointer p) const { g_free(p); }
};
using GCharPtr = std::unique_ptr<gchar, GFreeDeleter>;

// The message of a GError, or a fallback when there is none.
inline std::string error_text(const GError* error, const char* fallback = "erro desconhecido")
{
    return error && error->message ? std::string(error->message) : std::string(fallback);
}

}
