#include "shell/gtk/gtk_shell_impl.hpp"

// Hands an address to the desktop's default program.
namespace shell::gtk {

VoidResult GtkShell::Impl::open_url(const std::string& url)
{
    GError* raw = nullptr;
    if (!g_app_info_launch_default_for_uri(url.c_str(), nullptr, &raw)) {
        GErrorPtr error(raw);
        return error_with("Erro ao abrir endereço", error_text(error.get()));
    }
    return {};
}

}
