#include "shell/gtk/gtk_shell_impl.hpp"

#include "diag/appimage.hpp"

#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>

// Restart: replaces the process with a fresh copy of the program, the new one
// after a self-update.
namespace shell::gtk {

VoidResult GtkShell::Impl::restart()
{
    // Run from an AppImage, the executable lies in the mount of the file
    // that started it, which a self-update has just replaced: starting it
    // again would bring back the old version. The file itself is the new one.
    std::string exe;
    if (auto appimage = diag::updater::appimage_paths(); appimage) {
        exe = appimage->current.string();
    } else {
        char link[4096];
        ssize_t n = readlink("/proc/self/exe", link, sizeof link - 1);
        if (n <= 0)
            return make_error("Erro ao reiniciar: executável não encontrado");
        exe.assign(link, static_cast<size_t>(n));
    }
    if (before_restart)
        before_restart();
    std::fflush(stdout);
    std::fflush(stderr);
    char* argv[] = { exe.data(), nullptr };
    execv(exe.c_str(), argv);
    return error_with("Erro ao reiniciar", std::strerror(errno));
}

}
