/*
 * Page messages enter through on_script_message, which finds the Impl stored on the GTK window;
 * on_message then parses and routes them. Each message gets one PendingReply, shared with the done
 * callback, and answer settles it on the main thread whichever thread produced the result.
 * run_script goes the other way, running a function body in a page and turning its return value
 * into JSON.
 */
#include "shell/gtk/gtk_shell_impl.hpp"

// The script-message bridge: a page's command message, checked and handed to the
// built-in commands or the program, answered once; and scripts run in a page.
namespace shell::gtk {

void GtkShell::Impl::answer(const std::shared_ptr<PendingReply>& pending, Result<json> result)
{
    // The first answer releases the reply and nulls it, so a second call has to stop here.
    if (pending->answered)
        return;
    pending->answered = true;
    if (result) {
        std::string text = dump(*result);
        JSCValue* value = jsc_value_new_string(pending->context.get(), text.c_str());
        webkit_script_message_reply_return_value(pending->reply, value);
        g_object_unref(value);
    } else {
        webkit_script_message_reply_return_error_message(pending->reply, result.error().c_str());
    }
    webkit_script_message_reply_unref(pending->reply);
    pending->reply = nullptr;
}

std::function<void(Result<json>)> GtkShell::Impl::answer_fn(std::shared_ptr<PendingReply> pending)
{
    return [this, pending = std::move(pending)](Result<json> result) mutable {
        // WebKit objects belong to the main thread, so a worker's result is posted there; the
        // captured pending keeps the context alive until then.
        if (on_main_thread()) {
            answer(pending, std::move(result));
            return;
        }
        self.post([this, pending, result = std::move(result)]() mutable { answer(pending, std::move(result)); });
    };
}

void GtkShell::Impl::on_message(Window* w, JSCValue* value, WebKitScriptMessageReply* reply)
{
    auto pending = std::make_shared<PendingReply>();
    // A command may answer after this handler has returned, so reply and context each get a
    // reference of their own.
    pending->reply = webkit_script_message_reply_ref(reply);
    pending->context = ref_object(jsc_value_get_context(value));
    auto done = answer_fn(pending);

    json message;
    if (jsc_value_is_string(value)) {
        GCharPtr text(jsc_value_to_string(value));
        // Parsing without exceptions yields a discarded value for bad text; like the null left by
        // a non-string message, it is no object and is refused below.
        message = json::parse(text.get(), nullptr, false);
    }
    if (!message.is_object() || !message.contains("cmd") || !message["cmd"].is_string()) {
        done(make_error("Mensagem inválida: esperado {cmd, args}"));
        return;
    }
    std::string cmd = message["cmd"].get<std::string>();
    json args = message.contains("args") ? message["args"] : json::object();
    bool local = is_app_page(webkit_web_view_get_uri(w->view));

    // Built-ins come before the origin test because they are told the origin; program commands are
    // refused outright to a page that is not the app's own.
    if (Builtins::is_builtin(cmd)) {
        builtins.call(cmd, args, w->label, local ? permissions::Origin::Local : permissions::Origin::Remote, std::move(done));
        return;
    }
    if (!local) {
        done(make_error("Command " + cmd + " not allowed from this origin"));
        return;
    }
    if (!command_handler) {
        done(make_error("Command " + cmd + " not found"));
        return;
    }
    command_handler(w->label, cmd, args, std::move(done));
}

gboolean GtkShell::Impl::on_script_message(WebKitUserContentManager*, JSCValue* value, WebKitScriptMessageReply* reply, gpointer data)
{
    auto* w = static_cast<Window*>(data);
    auto* impl = static_cast<Impl*>(g_object_get_data(G_OBJECT(w->window), "orvalen-impl"));
    impl->on_message(w, value, reply);
    return TRUE;
}

void GtkShell::run_script(const std::string& label, const std::string& function_body, std::function<void(Result<json>)> done)
{
    Window* w = m_impl->find(label);
    if (!w) {
        done(make_error(not_found(label)));
        return;
    }
    // The C callback carries one pointer, so done moves to the heap; the callback's unique_ptr
    // frees it on success and failure alike.
    auto* state = new std::function<void(Result<json>)>(std::move(done));
    webkit_web_view_call_async_javascript_function(w->view, function_body.c_str(), static_cast<gssize>(function_body.size()),
        nullptr, nullptr, nullptr, nullptr,
        [](GObject* source, GAsyncResult* result, gpointer data) {
            std::unique_ptr<std::function<void(Result<json>)>> done(static_cast<std::function<void(Result<json>)>*>(data));
            GError* raw = nullptr;
            JSCValue* value = webkit_web_view_call_async_javascript_function_finish(WEBKIT_WEB_VIEW(source), result, &raw);
            if (!value) {
                GErrorPtr error(raw);
                (*done)(make_error(error_text(error.get(), "erro no script")));
                return;
            }
            GObjectPtr<JSCValue> owned(value);
            json out = nullptr;
            // A body that returns nothing gives undefined, which has no JSON form, so done
            // receives null.
            if (!jsc_value_is_undefined(value) && !jsc_value_is_null(value)) {
                GCharPtr text(jsc_value_to_json(value, 0));
                if (text)
                    out = json::parse(text.get(), nullptr, false);
                if (out.is_discarded())
                    out = nullptr;
            }
            (*done)(std::move(out));
        },
        state);
}

}
