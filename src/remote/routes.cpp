/*
 * Decides what a phone's request gets without touching a socket. The route function splits the
 * target, classifies the still encoded path and only then decodes the variable parts, so a bad
 * escape matters just for assets and backgrounds. The page, assets and builtin backgrounds come
 * back as a finished Answer. A file background comes back as a FileRead, whose bytes the caller
 * reads and hands to finish_background, and "/ws" as a WsRoute, which upgrade_refusal then checks.
 */
#include "remote/routes.hpp"

#include "remote/assets.hpp"
#include "remote/backgrounds.hpp"
#include "remote/log.hpp"
#include "util/ascii.hpp"
#include "util/unicode.hpp"

namespace remote::routes {

namespace {

constexpr std::string_view HTML = "text/html; charset=utf-8";

// Whether a comma-separated header value lists the token (any case).
bool lists_token(std::string_view value, std::string_view token)
{
    // For "keep-alive, Upgrade" the first piece fails, eleven characters are dropped, and "
    // Upgrade" matches once trimmed. An empty value lists nothing.
    while (!value.empty()) {
        auto comma = value.find(',');
        auto piece = util::trim_blanks(value.substr(0, comma));
        if (util::equals_ignoring_ascii_case(piece, token))
            return true;
        // This test must come before the removal below: npos + 1 wraps to 0, so the last piece
        // would be examined forever.
        if (comma == std::string_view::npos)
            break;
        value.remove_prefix(comma + 1);
    }
    return false;
}

Answer index(Core& core)
{
    auto page = core.config().assets ? core.config().assets->get("remote.html") : std::nullopt;
    if (!page)
        return bare(404);
    return static_response(HTML, std::move(*page));
}

Answer asset(Core& core, std::string_view path)
{
    // The lookup uses the name that allowed_asset returns, not the requested path, so a path
    // outside the allowlist never reaches the asset source.
    auto name = allowed_asset(path, core.allowlist());
    if (!name || !core.config().assets)
        return bare(404);
    auto bytes = core.config().assets->get(*name);
    if (!bytes)
        return bare(404);
    return static_response(content_type(*name), std::move(*bytes));
}

Decision background(Core& core, const std::string& kind, const std::string& name, std::string_view query)
{
    // The token is checked before kind and name are looked at, so a request without a held token
    // gets 401 whether or not the background exists.
    auto token = query_token(query);
    if (!token || !core.sessions().has_token(*token))
        return bare(401);
    if (kind == "builtin") {
        std::optional<std::string> bytes;
        // A refused name leaves bytes empty, and finish_background turns that into the logged 404.
        if (is_builtin_background(name) && core.config().assets)
            bytes = core.config().assets->get("backgrounds/" + name);
        return finish_background(std::move(bytes), std::string("image/png"), kind, name);
    }
    if (kind == "file") {
        auto path = core.backgrounds().file(name);
        if (!path)
            return finish_background(std::nullopt, std::nullopt, kind, name);
        std::optional<std::string> type;
        auto extension = path->extension().string();
        // The extension includes its dot, so ".png" is looked up as "png", while a missing
        // extension or a lone dot leaves the type unset. finish_background then answers 404 even
        // if the file could be read.
        if (extension.size() >= 2 && util::unicode::is_valid_utf8(extension))
            if (auto known = image_type(std::string_view(extension).substr(1)))
                type = std::string(*known);
        return FileRead { *path, type, kind, name };
    }
    return finish_background(std::nullopt, std::nullopt, kind, name);
}

}

Answer static_response(std::string_view content_type, std::string body)
{
    Answer answer;
    answer.status = 200;
    answer.content_type = std::string(content_type);
    answer.cache_control = "no-store";
    answer.body = std::move(body);
    return answer;
}

// The content type stays empty, which makes is_static() false and keeps the fixed headers off the
// answer.
Answer bare(unsigned status)
{
    Answer answer;
    answer.status = status;
    return answer;
}

std::optional<std::string> percent_decode(std::string_view text)
{
    auto out = util::percent_decode(text);
    // The check is on the decoded bytes: "%FF" is plain ASCII as written but decodes to a byte
    // that UTF-8 never contains, and route answers 400.
    if (!util::unicode::is_valid_utf8(out))
        return std::nullopt;
    return out;
}

std::optional<std::string_view> query_token(std::string_view query)
{
    // For "a=1&t=ab&t=cd" the first piece is skipped and "ab" is returned. An empty query is one
    // empty piece and gives nullopt.
    while (true) {
        auto amp = query.find('&');
        auto piece = query.substr(0, amp);
        if (piece.starts_with("t="))
            return piece.substr(2);
        if (amp == std::string_view::npos)
            return std::nullopt;
        query.remove_prefix(amp + 1);
    }
}

Decision route(Core& core, Method method, std::string_view target)
{
    auto question = target.find('?');
    auto path = target.substr(0, question);
    auto query = question == std::string_view::npos ? std::string_view() : target.substr(question + 1);

    // This comes before the method check because upgrade_refusal judges the method itself, after
    // the HTTP version.
    if (path == "/ws")
        return WsRoute {};

    enum class Kind { Index, Asset, Background, None } kind = Kind::None;
    std::string_view first, second;
    if (path == "/" || path == "/remote.html") {
        kind = Kind::Index;
    } else if (path.starts_with("/assets/") && path.size() > 8) {
        kind = Kind::Asset;
        first = path.substr(8);
    } else if (path.starts_with("/bg/")) {
        // "/bg/file/a.png" gives first "file" and second "a.png"; an empty part or another slash
        // leaves the kind None. The split precedes decoding, so "%2F" belongs to a part and does
        // not separate.
        auto rest = path.substr(4);
        auto slash = rest.find('/');
        if (slash != std::string_view::npos) {
            first = rest.substr(0, slash);
            second = rest.substr(slash + 1);
            if (!first.empty() && !second.empty() && second.find('/') == std::string_view::npos)
                kind = Kind::Background;
        }
    }
    if (kind == Kind::None)
        return bare(404);
    // An unknown path has already received 404, so 405 is given just for paths that have a known
    // form. Head is handled like Get from here on.
    if (method == Method::Other)
        return bare(405);

    Decision decision;
    if (kind == Kind::Index) {
        decision = index(core);
    } else if (kind == Kind::Asset) {
        auto decoded = percent_decode(first);
        if (!decoded)
            return bare(400);
        decision = asset(core, *decoded);
    } else {
        auto decoded_kind = percent_decode(first);
        auto decoded_name = percent_decode(second);
        if (!decoded_kind || !decoded_name)
            return bare(400);
        decision = background(core, *decoded_kind, *decoded_name, query);
    }
    return decision;
}

Answer finish_background(std::optional<std::string> bytes, const std::optional<std::string>& content_type,
    std::string_view kind, std::string_view name)
{
    // A file of exactly BACKGROUND_SIZE_LIMIT bytes is still served.
    if (!bytes || !content_type || bytes->size() > BACKGROUND_SIZE_LIMIT) {
        log("background " + printable(kind) + "/" + printable(name) + " not served");
        return bare(404);
    }
    auto answer = static_response(*content_type, std::move(*bytes));
    // Replaces the "no-store" of static_response: the phone may reuse the image for an hour, but
    // shared caches may not keep it.
    answer.cache_control = "private, max-age=3600";
    return answer;
}

std::optional<Answer> upgrade_refusal(const UpgradeRequest& request)
{
    if (request.version < 11)
        return bare(400);
    if (request.method != Method::Get)
        return bare(405);
    if (!lists_token(request.connection, "upgrade") || !lists_token(request.upgrade, "websocket") || !request.key
        || request.key->empty())
        return bare(400);
    // Checked last, so 426 means that the rest of the upgrade was in order and only the protocol
    // version differs.
    if (request.ws_version != "13") {
        auto answer = bare(426);
        answer.extra_headers.emplace_back("Sec-WebSocket-Version", "13");
        return answer;
    }
    return std::nullopt;
}

}
