/*
 * Answers WebKit's requests for two custom URI schemes, one for the application's own pages and
 * one for files. A request callback runs on the main thread, splits the address and reads what it
 * needs from WebKit objects, then hands a closure over plain copies to a worker thread. The
 * closure returns a response, and control comes back to the main thread, where the request is
 * finished from a stream over memory or over an open file. An address with an unexpected host is
 * answered at once, without a worker.
 */
#include "shell/gtk/schemes.hpp"

#include "config/assets.hpp"
#include "shell/builtins.hpp"
#include "shell/file_scheme.hpp"
#include "shell/gtk/glib_ptr.hpp"

#include <gio/gio.h>
#include <libsoup/soup.h>

#include <cstring>
#include <exception>
#include <span>

// A GInputStream over a FileStream, so WebKit reads a byte range straight from
// the file instead of a copy in memory. GIO runs its synchronous read on a worker
// thread for the asynchronous reads WebKit makes, one read at a time.
extern "C" {
// The parent instance must stay the first member, because GObject casts between the two pointer
// types. The file is a raw owned pointer: GObject allocates this memory without running C++
// constructors or destructors, so close and finalize delete it by hand.
struct OrvalenRangeStream {
    GInputStream parent;
    shell::file_scheme::FileStream* file;
};
struct OrvalenRangeStreamClass {
    GInputStreamClass parent_class;
};
}

// Generates orvalen_range_stream_get_type and orvalen_range_stream_parent_class, and binds the
// class_init and init functions below by their name prefix.
G_DEFINE_TYPE(OrvalenRangeStream, orvalen_range_stream, G_TYPE_INPUT_STREAM)

namespace {

OrvalenRangeStream* range_stream(gpointer object)
{
    return G_TYPE_CHECK_INSTANCE_CAST(object, orvalen_range_stream_get_type(), OrvalenRangeStream);
}

gssize range_stream_read(GInputStream* stream, void* buffer, gsize count, GCancellable*, GError** error)
{
    auto* self = range_stream(stream);
    // No file means the stream was closed or never given one; 0 tells GIO the stream has ended.
    if (!self->file)
        return 0;
    auto read = self->file->read(std::span<char>(static_cast<char*>(buffer), count));
    if (!read) {
        g_set_error_literal(error, G_IO_ERROR, G_IO_ERROR_FAILED, read.error().c_str());
        return -1;
    }
    return static_cast<gssize>(*read);
}

gboolean range_stream_close(GInputStream* stream, GCancellable*, GError**)
{
    auto* self = range_stream(stream);
    // GInputStream closes itself on dispose if nobody did before, so this usually runs ahead of
    // finalize. Clearing the pointer makes the second delete a no-op.
    delete self->file;
    self->file = nullptr;
    return TRUE;
}

void range_stream_finalize(GObject* object)
{
    auto* self = range_stream(object);
    delete self->file;
    self->file = nullptr;
    // Chaining up is required: the parent classes release their own part of the instance here.
    G_OBJECT_CLASS(orvalen_range_stream_parent_class)->finalize(object);
}

}

static void orvalen_range_stream_class_init(OrvalenRangeStreamClass* klass)
{
    G_OBJECT_CLASS(klass)->finalize = range_stream_finalize;
    G_INPUT_STREAM_CLASS(klass)->read_fn = range_stream_read;
    G_INPUT_STREAM_CLASS(klass)->close_fn = range_stream_close;
}

static void orvalen_range_stream_init(OrvalenRangeStream* self)
{
    self->file = nullptr;
}

namespace shell::gtk {

namespace {

using Response = file_scheme::Response;

// One request in flight: what the worker needs, and the request to finish.
struct SchemeJob {
    GObjectPtr<WebKitURISchemeRequest> request;
    std::function<Response()> work;
    // Written by the worker and read on the main thread only after the task has returned, so it
    // needs no lock.
    std::optional<Response> result;
};

Response plain(int status, std::string text)
{
    Response r;
    r.status = status;
    r.content_type = "text/plain; charset=utf-8";
    r.body = std::move(text);
    // The wildcard origin lets a page of another origin read the error text through fetch().
    r.headers = { { "Content-Type", r.content_type }, { "Access-Control-Allow-Origin", "*" } };
    return r;
}

// Answers the request with status, headers and body. Content-Type goes into the
// headers too: WebKit hides a type given only through set_content_type from fetch().
void finish(WebKitURISchemeRequest* request, Response response)
{
    GObjectPtr<GInputStream> stream;
    gint64 length = -1;
    if (response.file) {
        // Taken before the move below, which hands the open file to the stream. With 100 bytes
        // left to read, the announced length is 100.
        length = static_cast<gint64>(response.file->remaining());
        auto* range = range_stream(g_object_new(orvalen_range_stream_get_type(), nullptr));
        range->file = new file_scheme::FileStream(std::move(*response.file));
        stream.reset(G_INPUT_STREAM(range));
    } else {
        length = static_cast<gint64>(response.body.size());
        // The body moves to the heap so GBytes can borrow its bytes without a copy; the callback
        // deletes the string when the last reference goes.
        auto* bytes = new std::string(std::move(response.body));
        GBytes* data = g_bytes_new_with_free_func(bytes->data(), bytes->size(),
            [](gpointer p) { delete static_cast<std::string*>(p); }, bytes);
        stream.reset(g_memory_input_stream_new_from_bytes(data));
        // The memory stream keeps its own reference, so the bytes live as long as it does.
        g_bytes_unref(data);
    }

    GObjectPtr<WebKitURISchemeResponse> answer(webkit_uri_scheme_response_new(stream.get(), length));
    webkit_uri_scheme_response_set_status(answer.get(), static_cast<guint>(response.status), soup_status_get_phrase(static_cast<guint>(response.status)));
    if (response.content_type.empty())
        response.content_type = "application/octet-stream";
    webkit_uri_scheme_response_set_content_type(answer.get(), response.content_type.c_str());
    SoupMessageHeaders* headers = soup_message_headers_new(SOUP_MESSAGE_HEADERS_RESPONSE);
    bool has_type = false;
    for (const auto& [name, value] : response.headers) {
        if (g_ascii_strcasecmp(name.c_str(), "Content-Length") == 0)
            continue; // WebKit derives it from the stream length
        // Header names compare without case, so "content-type" also counts and no second type is
        // appended after the loop.
        has_type = has_type || g_ascii_strcasecmp(name.c_str(), "Content-Type") == 0;
        soup_message_headers_append(headers, name.c_str(), value.c_str());
    }
    if (!has_type)
        soup_message_headers_append(headers, "Content-Type", response.content_type.c_str());
    // The response takes ownership of the headers, so they are not released here.
    webkit_uri_scheme_response_set_http_headers(answer.get(), headers);
    webkit_uri_scheme_request_finish_with_response(request, answer.get());
}

void on_job_done(GObject*, GAsyncResult*, gpointer data)
{
    // Takes back ownership of the job, which is freed after the request is finished.
    std::unique_ptr<SchemeJob> job(static_cast<SchemeJob*>(data));
    finish(job->request.get(), job->result ? std::move(*job->result) : plain(500, "Erro interno ao responder a requisição"));
}

void run_job(GTask* task, gpointer, gpointer data, GCancellable*)
{
    auto* job = static_cast<SchemeJob*>(data);
    // An exception must not unwind through GLib's C frames, so it becomes a 500 answer.
    try {
        job->result = job->work();
    } catch (const std::exception& e) {
        job->result = plain(500, std::string("Erro interno: ") + e.what());
    }
    // Must come last: from here on the main thread may delete the job. The TRUE is never read; the
    // answer travels in the job.
    g_task_return_boolean(task, TRUE);
}

// Runs `work` on GIO's worker pool and finishes the request with its answer.
void answer_from_worker(WebKitURISchemeRequest* request, std::function<Response()> work)
{
    auto* job = new SchemeJob { ref_object(request), std::move(work), std::nullopt };
    GTask* task = g_task_new(nullptr, nullptr, on_job_done, job);
    // No destroy function, since on_job_done deletes the job and a second owner would free it
    // twice.
    g_task_set_task_data(task, job, nullptr);
    g_task_run_in_thread(task, run_job);
    g_object_unref(task);
}

// The part of the URI after "scheme://host", still percent-encoded, without query
// and fragment; nothing when the host is not `host`.
std::optional<std::string> raw_path(std::string_view uri, std::string_view scheme, std::string_view host)
{
    std::string prefix = std::string(scheme) + "://" + std::string(host);
    if (!uri.starts_with(prefix))
        return std::nullopt;
    std::string_view rest = uri.substr(prefix.size());
    // Rejects a longer host with the same beginning: for host "app", "app2/x" leaves "2/x" and
    // gives nothing.
    if (!rest.empty() && rest.front() != '/' && rest.front() != '?' && rest.front() != '#')
        return std::nullopt;
    auto end = rest.find_first_of("?#");
    std::string path(rest.substr(0, end));
    // "/a?b#c" gives "/a"; an address that ends at the host, or goes straight to "?", gives "/".
    return path.empty() ? std::string("/") : path;
}

std::optional<std::string> query_value(std::string_view uri, const char* name)
{
    auto question = uri.find('?');
    if (question == std::string_view::npos)
        return std::nullopt;
    std::string query(uri.substr(question + 1));
    if (auto hash = query.find('#'); hash != std::string::npos)
        query.resize(hash);
    // Decodes percent escapes but leaves "+" alone: "a%20b" becomes "a b", "a+b" stays. A
    // malformed query yields null.
    GHashTable* params = g_uri_parse_params(query.c_str(), -1, "&", G_URI_PARAMS_NONE, nullptr);
    if (!params)
        return std::nullopt;
    std::optional<std::string> value;
    // Copied because the table owns the string and is released next.
    if (auto* found = static_cast<const char*>(g_hash_table_lookup(params, name)))
        value = found;
    g_hash_table_unref(params);
    return value;
}

void on_app_request(WebKitURISchemeRequest* request, gpointer data)
{
    auto* context = static_cast<SchemeContext*>(data);
    std::string uri = webkit_uri_scheme_request_get_uri(request);
    auto path = raw_path(uri, APP_SCHEME, "app");
    if (!path) {
        finish(request, plain(404, "Endereço desconhecido"));
        return;
    }

    if (*path == "/__orvalen/read_file") {
        // The page's readFile: the bytes of one file, checked against the
        // permission table for the calling window.
        auto file = query_value(uri, "path");
        WebKitWebView* view = webkit_uri_scheme_request_get_web_view(request);
        std::optional<std::string> label = view ? context->label_of(view) : std::nullopt;
        const char* view_uri = view ? webkit_web_view_get_uri(view) : nullptr;
        // The slash after the origin keeps a longer host from matching. A request without a view
        // or a known window counts as remote.
        bool local = label && view_uri && std::string_view(view_uri).starts_with(std::string(APP_ORIGIN) + "/");
        if (!file) {
            finish(request, plain(400, "Parâmetro path ausente"));
            return;
        }
        // Everything is captured by value, as the worker runs after this callback has returned.
        answer_from_worker(request, [file = *file, label = label.value_or(""), local, paths = context->paths]() {
            auto bytes = file_scheme::read_file_for_page(file, label, local ? permissions::Origin::Local : permissions::Origin::Remote, paths);
            if (!bytes) {
                // The status depends on the wording of the error: these two beginnings give 403,
                // any other text 500. Rewording those messages changes what the page sees.
                bool refused = bytes.error().starts_with("Command ") || bytes.error().starts_with("forbidden path");
                return plain(refused ? 403 : 500, bytes.error());
            }
            Response r;
            r.status = 200;
            r.content_type = "application/octet-stream";
            r.body = std::move(*bytes);
            r.headers = { { "Content-Type", r.content_type } };
            return r;
        });
        return;
    }

    answer_from_worker(request, [path = *path]() {
        auto asset = config::assets::lookup(path);
        Response r;
        r.status = 200;
        r.content_type = asset.content_type;
        r.body = std::move(asset.bytes);
        r.headers = { { "Content-Type", r.content_type } };
        return r;
    });
}

void on_file_request(WebKitURISchemeRequest* request, gpointer data)
{
    auto* context = static_cast<SchemeContext*>(data);
    std::string uri = webkit_uri_scheme_request_get_uri(request);
    auto path = raw_path(uri, FILE_SCHEME, "localhost");
    if (!path) {
        finish(request, plain(404, "Endereço desconhecido"));
        return;
    }
    // Read here because the headers belong to the request; the worker gets a copy, or nothing when
    // no range was asked for.
    std::optional<std::string> range;
    if (SoupMessageHeaders* headers = webkit_uri_scheme_request_get_http_headers(request)) {
        if (const char* value = soup_message_headers_get_one(headers, "Range"))
            range = value;
    }
    answer_from_worker(request, [path = *path, range, paths = context->paths]() {
        return file_scheme::handle(path, range, paths);
    });
}

}

// The context is passed as a bare pointer with no destroy function, so it must outlive the web
// context's use of both schemes.
void register_schemes(WebKitWebContext* web_context, SchemeContext* context)
{
    webkit_web_context_register_uri_scheme(web_context, APP_SCHEME, on_app_request, context, nullptr);
    webkit_web_context_register_uri_scheme(web_context, FILE_SCHEME, on_file_request, context, nullptr);
    WebKitSecurityManager* security = webkit_web_context_get_security_manager(web_context);
    for (const char* scheme : { APP_SCHEME, FILE_SCHEME }) {
        webkit_security_manager_register_uri_scheme_as_secure(security, scheme);
        webkit_security_manager_register_uri_scheme_as_cors_enabled(security, scheme);
    }
}

}
