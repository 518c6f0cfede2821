#include "shell/gtk/gtk_shell_impl.hpp"

#include "config/shared_names.hpp"

// The native dialogs: the file chooser behind the built-in open command and the
// fatal error box.
namespace shell::gtk {

void GtkShell::Impl::open_file_dialog(const FileDialogOptions& options, std::function<void(Result<json>)> done)
{
    GtkWindow* parent = nullptr;
    if (auto* main = find(config::MAIN_WINDOW_LABEL))
        parent = main->window;
    GtkFileChooserAction action = options.directory ? GTK_FILE_CHOOSER_ACTION_SELECT_FOLDER : GTK_FILE_CHOOSER_ACTION_OPEN;
    GtkFileChooserNative* dialog = gtk_file_chooser_native_new(options.title ? options.title->c_str() : nullptr,
        parent, action, nullptr, nullptr);
    gtk_file_chooser_set_select_multiple(GTK_FILE_CHOOSER(dialog), options.multiple);
    // Opened on a folder, not on the recent files: there the chooser's keyboard
    // focus sits on a widget it has not realized, and the first key typed into
    // the dialog ends in a Gtk-CRITICAL.
    gtk_file_chooser_set_current_folder(GTK_FILE_CHOOSER(dialog), g_get_home_dir());
    for (const auto& f : options.filters) {
        GtkFileFilter* filter = gtk_file_filter_new();
        gtk_file_filter_set_name(filter, f.name.c_str());
        for (const auto& ext : f.extensions) {
            std::string pattern = "*." + ext;
            gtk_file_filter_add_pattern(filter, pattern.c_str());
            // Extensions are matched without regard to case on most desktops.
            GCharPtr upper(g_ascii_strup(pattern.c_str(), -1));
            gtk_file_filter_add_pattern(filter, upper.get());
        }
        gtk_file_chooser_add_filter(GTK_FILE_CHOOSER(dialog), filter);
    }
    struct DialogState {
        bool multiple;
        std::function<void(Result<json>)> done;
    };
    auto* state = new DialogState { options.multiple, std::move(done) };
    g_signal_connect(dialog, "response", G_CALLBACK(+[](GtkNativeDialog* native, gint response, gpointer data) {
        std::unique_ptr<DialogState> state(static_cast<DialogState*>(data));
        json result = nullptr;
        if (response == GTK_RESPONSE_ACCEPT) {
            json list = json::array();
            GSList* files = gtk_file_chooser_get_filenames(GTK_FILE_CHOOSER(native));
            for (GSList* it = files; it; it = it->next) {
                list.push_back(static_cast<char*>(it->data));
                g_free(it->data);
            }
            g_slist_free(files);
            if (state->multiple)
                result = std::move(list);
            else if (!list.empty())
                result = list[0];
        }
        state->done(std::move(result));
        g_object_unref(native);
    }), state);
    gtk_native_dialog_show(GTK_NATIVE_DIALOG(dialog));
}

void GtkShell::show_fatal_error(const std::string& text)
{
    if (!m_impl->fatal_dialogs)
        return;
    GtkWindow* parent = nullptr;
    if (auto* main = m_impl->find(config::MAIN_WINDOW_LABEL))
        parent = main->window;
    GtkWidget* dialog = gtk_message_dialog_new(parent, GTK_DIALOG_MODAL, GTK_MESSAGE_ERROR, GTK_BUTTONS_CLOSE, "%s", text.c_str());
    gtk_window_set_title(GTK_WINDOW(dialog), "Orvalen");
    gtk_dialog_run(GTK_DIALOG(dialog));
    gtk_widget_destroy(dialog);
}

}
