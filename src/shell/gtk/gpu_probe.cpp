#include "shell/gtk/gpu_probe.hpp"

#include <EGL/egl.h>
#include <EGL/eglext.h>

#include <dlfcn.h>

#include <cstring>
#include <vector>

namespace shell::gtk {

namespace {

bool has_extension(const char* list, const char* name)
{
    if (!list)
        return false;
    size_t length = std::strlen(name);
    for (const char* at = std::strstr(list, name); at; at = std::strstr(at + 1, name)) {
        bool starts = at == list || at[-1] == ' ';
        bool ends = at[length] == '\0' || at[length] == ' ';
        if (starts && ends)
            return true;
    }
    return false;
}

}

GpuKind probe_gpu()
{
    // Loaded on demand: a machine without the GL library still starts, and paints in software.
    void* library = dlopen("libEGL.so.1", RTLD_NOW | RTLD_LOCAL);
    if (!library)
        return GpuKind::Absent;
    auto get_proc = reinterpret_cast<PFNEGLGETPROCADDRESSPROC>(dlsym(library, "eglGetProcAddress"));
    auto query_string = reinterpret_cast<PFNEGLQUERYSTRINGPROC>(dlsym(library, "eglQueryString"));
    GpuKind kind = GpuKind::Absent;
    if (get_proc && query_string && has_extension(query_string(EGL_NO_DISPLAY, EGL_EXTENSIONS), "EGL_EXT_device_enumeration")) {
        auto query_devices = reinterpret_cast<PFNEGLQUERYDEVICESEXTPROC>(get_proc("eglQueryDevicesEXT"));
        auto device_string = reinterpret_cast<PFNEGLQUERYDEVICESTRINGEXTPROC>(get_proc("eglQueryDeviceStringEXT"));
        EGLint count = 0;
        if (query_devices && device_string && query_devices(0, nullptr, &count) && count > 0) {
            std::vector<EGLDeviceEXT> devices(static_cast<size_t>(count));
            if (query_devices(count, devices.data(), &count)) {
                kind = GpuKind::SoftwareOnly;
                for (EGLint i = 0; i < count; ++i) {
                    const char* extensions = device_string(devices[static_cast<size_t>(i)], EGL_EXTENSIONS);
                    // A device of a kernel GPU driver names its DRM node; the
                    // CPU rasteriser says it is software.
                    if (has_extension(extensions, "EGL_EXT_device_drm") && !has_extension(extensions, "EGL_MESA_device_software")) {
                        kind = GpuKind::Hardware;
                        break;
                    }
                }
            }
        }
    }
    // Unloading a GL library that set up thread-local state is not safe; it stays mapped.
    return kind;
}

}
