/*
 * Listens on a UNIX socket and serves each connection through a Client that loops over read_next,
 * handle and write. The next read starts only after the current answer has been written, so
 * answers on a connection keep the order of the requests. No list of clients is kept: each one is
 * owned by its pending read or running script, and goes away when neither holds it.
 */
#include "shell/gtk/test_hook.hpp"

#include "config/shared_names.hpp"
#include "shell/gtk/glib_ptr.hpp"
#include "shell/gtk/gtk_shell.hpp"

#include <gio/gio.h>
#include <gio/gunixsocketaddress.h>

#include <system_error>

namespace shell::gtk {

namespace {

using json = nlohmann::ordered_json;

// One client connection: reads a line, answers it, reads the next.
struct Client {
    // Not owned: the shell must outlive every connection, not just the TestHook.
    GtkShell* shell;
    GObjectPtr<GSocketConnection> connection;
    GObjectPtr<GDataInputStream> input;

    void read_next(std::shared_ptr<Client> self)
    {
        // GIO carries only a plain pointer, so the shared_ptr itself goes on the heap. It keeps
        // the client alive while the read is pending, and the callback takes it back into a
        // unique_ptr, which frees it on every path.
        auto* holder = new std::shared_ptr<Client>(std::move(self));
        g_data_input_stream_read_line_async(input.get(), G_PRIORITY_DEFAULT, nullptr,
            [](GObject*, GAsyncResult* result, gpointer data) {
                std::unique_ptr<std::shared_ptr<Client>> holder(static_cast<std::shared_ptr<Client>*>(data));
                auto client = *holder;
                gsize length = 0;
                GCharPtr line(g_data_input_stream_read_line_finish_utf8(client->input.get(), result, &length, nullptr));
                if (!line)
                    return; // closed by the test, or an error: drop the connection
                client->handle(line.get(), client);
            },
            holder);
    }

    void write(const json& answer)
    {
        // Invalid UTF-8 is replaced instead of throwing. The compact form escapes line breaks
        // inside strings, so the added newline is the only one and marks the end of the answer.
        std::string text = answer.dump(-1, ' ', false, json::error_handler_t::replace) + "\n";
        GOutputStream* out = g_io_stream_get_output_stream(G_IO_STREAM(connection.get()));
        // Blocks until all bytes are written; errors are ignored here.
        g_output_stream_write_all(out, text.data(), text.size(), nullptr, nullptr, nullptr);
    }

    void handle(const char* line, std::shared_ptr<Client> self)
    {
        // With exceptions off, broken JSON yields a discarded value, which is not an object. It
        // therefore gets the same error answer as valid JSON such as 5 or [], and the connection
        // stays open.
        json request = json::parse(line, nullptr, false);
        if (!request.is_object()) {
            write({ { "ok", false }, { "error", "pedido inválido: esperado um objeto JSON" } });
            read_next(std::move(self));
            return;
        }
        if (request.value("op", "") == "windows") {
            json list = json::array();
            for (const auto& s : shell->window_states()) {
                list.push_back({ { "label", s.label }, { "title", s.title }, { "uri", s.uri }, { "visible", s.visible },
                    { "fullscreen", s.fullscreen }, { "above", s.above }, { "minimized", s.minimized },
                    { "focused", s.focused }, { "decorated", s.decorated }, { "x", s.position.x }, { "y", s.position.y },
                    { "width", s.size.width }, { "height", s.size.height } });
            }
            write({ { "ok", true }, { "value", list } });
            read_next(std::move(self));
            return;
        }
        // A request without "window" goes to the main window, and one without "script" runs an
        // empty script.
        std::string window = request.value("window", config::MAIN_WINDOW_LABEL);
        std::string script = request.value("script", "");
        // The result may come after handle has returned, so the callback holds its own reference
        // to the client. Reading resumes from inside it, which keeps a second script on this
        // connection from overlapping the first.
        shell->run_script(window, script, [self](Result<json> result) {
            if (result)
                self->write({ { "ok", true }, { "value", *result } });
            else
                self->write({ { "ok", false }, { "error", result.error() } });
            self->read_next(self);
        });
    }
};

gboolean on_incoming(GSocketService*, GSocketConnection* connection, GObject*, gpointer data)
{
    auto client = std::make_shared<Client>();
    client->shell = static_cast<GtkShell*>(data);
    // The signal only lends the connection, so the client takes its own reference.
    client->connection = ref_object(connection);
    client->input.reset(g_data_input_stream_new(g_io_stream_get_input_stream(G_IO_STREAM(connection))));
    // The pending read now shares ownership, so the client survives the end of this function.
    client->read_next(client);
    return TRUE;
}

}

struct TestHook::Impl {
    GObjectPtr<GSocketService> service;
    std::filesystem::path path;
};

Result<std::unique_ptr<TestHook>> TestHook::start(GtkShell& shell, const std::filesystem::path& socket_path)
{
    std::error_code ec;
    std::filesystem::create_directories(socket_path.parent_path(), ec);
    // Binding fails when the path already exists, so a socket file left by an earlier run must go
    // first. Errors from these two steps are not checked, but if they leave the path unusable,
    // adding the address below reports it.
    std::filesystem::remove(socket_path, ec);
    auto impl = std::make_unique<Impl>();
    impl->path = socket_path;
    impl->service.reset(g_socket_service_new());
    GObjectPtr<GSocketAddress> address(g_unix_socket_address_new(socket_path.c_str()));
    GError* raw = nullptr;
    if (!g_socket_listener_add_address(G_SOCKET_LISTENER(impl->service.get()), address.get(), G_SOCKET_TYPE_STREAM,
            G_SOCKET_PROTOCOL_DEFAULT, nullptr, nullptr, &raw)) {
        GErrorPtr error(raw);
        return error_with("Erro ao abrir o socket de teste", error_text(error.get()));
    }
    g_signal_connect(impl->service.get(), "incoming", G_CALLBACK(on_incoming), &shell);
    g_socket_service_start(impl->service.get());
    return std::unique_ptr<TestHook>(new TestHook(std::move(impl)));
}

TestHook::TestHook(std::unique_ptr<Impl> impl)
    : m_impl(std::move(impl))
{
}

TestHook::~TestHook()
{
    // Stops accepting new connections only; clients already connected continue, because their own
    // pending reads hold them.
    g_socket_service_stop(m_impl->service.get());
    std::error_code ec;
    std::filesystem::remove(m_impl->path, ec);
}

}
