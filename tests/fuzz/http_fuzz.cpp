// The phone server's HTTP side: one request as the session reads it (the same
// header and body limits), the route it takes, the WebSocket upgrade checks,
// the Origin/Host check, and every file it would answer with. "@T" in the input
// stands for a valid session token, "@F" and "@G" for the ids of the two
// registered backgrounds, so background addresses are reachable.
#include "fuzz_check.hpp"

#include "remote/backgrounds.hpp"
#include "remote/bindings.hpp"
#include "remote/core.hpp"
#include "remote/routes.hpp"

#include <boost/beast/http.hpp>

#include <filesystem>
#include <fstream>
#include <set>

namespace {

namespace fs = std::filesystem;
namespace http = boost::beast::http;

struct Server {
    fs::path root;
    fs::path data_dir;
    std::shared_ptr<remote::Core> core;
    std::string token;
    // The ids of the registered backgrounds, "@F" and "@G" in an input.
    std::vector<std::string> file_ids;
    // Every body a 200 answer may carry: the allowed page files and the files of
    // the data folder.
    std::set<std::string, std::less<>> servable;
};

void write_file(const fs::path& path, std::string_view bytes)
{
    std::ofstream(path, std::ios::binary) << bytes;
}

Server& server()
{
    static Server* instance = [] {
        auto* s = new Server;
        char pattern[] = "/tmp/orvalen-http-fuzz-XXXXXX";
        s->root = ::mkdtemp(pattern);
        s->data_dir = s->root / "data";
        fs::create_directories(s->data_dir / "images");
        fs::create_directories(s->root / "outside");
        write_file(s->data_dir / "images" / "fundo.png", "fundo-png");
        write_file(s->data_dir / "images" / "foto.JPG", "foto-jpg");
        write_file(s->root / "outside" / "segredo.png", "segredo");
        fs::create_symlink(s->root / "outside" / "segredo.png", s->data_dir / "images" / "atalho.png");
        fs::create_symlink(s->root / "outside", s->data_dir / "fora");

        remote::CoreConfig config;
        config.assets = std::make_shared<remote::ShellAssets>();
        config.data_dir = fs::canonical(s->data_dir);
        config.ip = boost::asio::ip::make_address_v4("127.0.0.1");
        config.port = 8787;
        s->core = remote::Core::create(std::move(config));

        remote::protocol::Hello hello;
        hello.protocol = 1;
        hello.client_id = "fuzz";
        hello.key = s->core->sessions().key();
        s->token = *s->core->sessions().login(hello);

        // The console names backgrounds in its snapshots: registered ones inside
        // the data folder, refused ones outside it (directly or by a link).
        for (auto path : { s->data_dir / "images" / "fundo.png", s->data_dir / "images" / "foto.JPG",
                 s->data_dir / "images" / "atalho.png", s->data_dir / "fora" / "segredo.png",
                 s->root / "outside" / "segredo.png" }) {
            remote::protocol::Json snapshot { { "slide", { { "background", path.string() } } } };
            s->core->backgrounds().rewrite(snapshot);
            const auto& address = snapshot["slide"]["background"];
            if (address.is_string() && address.get<std::string>().starts_with("/bg/file/"))
                s->file_ids.push_back(address.get<std::string>().substr(9));
        }
        FUZZ_CHECK(s->file_ids.size() == 2);
        for (const auto& name : s->core->allowlist())
            if (auto bytes = s->core->config().assets->get(name))
                s->servable.insert(*bytes);
        for (auto name : { "bg-song.png", "bg-bible.png", "bg-song-body.png" })
            if (auto bytes = s->core->config().assets->get(std::string("backgrounds/") + name))
                s->servable.insert(*bytes);
        s->servable.insert("fundo-png");
        s->servable.insert("foto-jpg");
        return s;
    }();
    return *instance;
}

remote::routes::Method method_of(http::verb verb)
{
    if (verb == http::verb::get)
        return remote::routes::Method::Get;
    if (verb == http::verb::head)
        return remote::routes::Method::Head;
    return remote::routes::Method::Other;
}

std::optional<std::string_view> optional_header(const http::request<http::string_body>& request, http::field field)
{
    auto it = request.find(field);
    if (it == request.end())
        return std::nullopt;
    return std::string_view(it->value().data(), it->value().size());
}

bool inside(const fs::path& path, const fs::path& dir)
{
    auto canonical_dir = fs::canonical(dir);
    std::error_code ec;
    auto canonical = fs::canonical(path, ec);
    if (ec)
        return false;
    auto relative = canonical.lexically_relative(canonical_dir);
    return !relative.empty() && *relative.begin() != "..";
}

}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    auto& s = server();
    std::string input(fuzz::text(data, size));
    for (auto [mark, value] : { std::pair<std::string_view, std::string_view> { "@T", s.token }, { "@F", s.file_ids[0] },
             { "@G", s.file_ids[1] } })
        for (size_t at = input.find(mark); at != std::string::npos; at = input.find(mark, at + value.size()))
            input.replace(at, 2, value);

    // The session's reader: the same limits, the request read whole or refused.
    http::request_parser<http::string_body> parser;
    parser.header_limit(8 * 1024);
    parser.body_limit(16 * 1024);
    parser.eager(true);
    boost::beast::error_code ec;
    size_t used = parser.put(boost::asio::buffer(input), ec);
    if (!ec && !parser.is_done())
        parser.put_eof(ec);
    if (ec || !parser.is_done())
        return 0;
    FUZZ_CHECK(used <= input.size());
    auto request = parser.release();

    std::string_view target(request.target().data(), request.target().size());
    auto method = method_of(request.method());
    auto decision = remote::routes::route(*s.core, method, target);
    if (auto* answer = std::get_if<remote::routes::Answer>(&decision)) {
        if (answer->status == 200) {
            FUZZ_CHECK(method != remote::routes::Method::Other);
            FUZZ_CHECK(s.servable.contains(answer->body));
        } else {
            FUZZ_CHECK(answer->body.empty());
        }
    } else if (auto* file = std::get_if<remote::routes::FileRead>(&decision)) {
        // Only a registered file, and read only from inside the data folder.
        auto bytes = remote::read_image(file->path, s.core->backgrounds().data_dir());
        if (bytes) {
            FUZZ_CHECK(inside(file->path, s.data_dir));
            FUZZ_CHECK(s.servable.contains(*bytes));
        }
        auto answer = remote::routes::finish_background(std::move(bytes), file->content_type, file->kind, file->name);
        FUZZ_CHECK(answer.status == 200 || answer.status == 404);
    } else {
        FUZZ_CHECK(target.starts_with("/ws"));
        remote::routes::UpgradeRequest check;
        check.method = method;
        check.version = request.version();
        check.connection = optional_header(request, http::field::connection).value_or("");
        check.upgrade = optional_header(request, http::field::upgrade).value_or("");
        check.key = optional_header(request, http::field::sec_websocket_key);
        check.ws_version = optional_header(request, http::field::sec_websocket_version).value_or("");
        auto refusal = remote::routes::upgrade_refusal(check);
        if (refusal)
            FUZZ_CHECK(refusal->status == 400 || refusal->status == 405 || refusal->status == 426);
        bool origin_ok = s.core->origin_ok(
            optional_header(request, http::field::origin), optional_header(request, http::field::host));
        if (origin_ok) {
            FUZZ_CHECK(*optional_header(request, http::field::origin) == "http://127.0.0.1:8787");
            FUZZ_CHECK(*optional_header(request, http::field::host) == "127.0.0.1:8787");
        }
    }

    // The piece decoders on their own.
    if (auto decoded = remote::routes::percent_decode(target))
        FUZZ_CHECK(decoded->size() <= target.size());
    if (auto token = remote::routes::query_token(target))
        FUZZ_CHECK(token->find('&') == std::string_view::npos);
    return 0;
}
