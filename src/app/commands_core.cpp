/*
 * Connects the projection, monitor, font and guide commands to the functions that do the work. A
 * handler decodes its arguments, calls the projection state in the context or a free function, and
 * turns the result into JSON. TRY and TRY_VOID hand a failure straight back to the caller, so a
 * decoding error stops a command before the projection is touched. core_commands() ties the names
 * to the handlers.
 */
#include "app/app_context.hpp"
#include "app/commands.hpp"
#include "app/fonts.hpp"
#include "app/guide.hpp"
#include "app/monitors.hpp"
#include "app/projection.hpp"
#include "app/projection_payload.hpp"
#include "net/http_client.hpp"

namespace app {

namespace {

Result<json> cmd_get_monitors(AppContext& ctx, const Args&)
{
    auto monitors = TRY(get_monitors(ctx.shell));
    // Starts as an array so that an empty monitor list becomes [] and not null.
    json out = json::array();
    for (const auto& monitor : monitors)
        out.push_back(to_json(monitor));
    return out;
}

Result<json> cmd_project_slide(AppContext& ctx, const Args& args)
{
    auto request = TRY(decode_project_slide(args));
    // The decoded payload is moved out, so `request.payload` must not be read after this call.
    ctx.projection->project_slide(request.monitor, std::move(request.payload));
    return json(nullptr);
}

Result<json> cmd_project_image(AppContext& ctx, const Args& args)
{
    auto request = TRY(decode_project_image(args));
    ctx.projection->project_image(request.monitor, std::move(request.payload));
    return json(nullptr);
}

Result<json> cmd_get_current_slide(AppContext& ctx, const Args&)
{
    auto slide = TRY(ctx.projection->current_slide());
    // The result has two layers: TRY removes the error, and the optional inside says whether a
    // slide exists.
    return slide ? to_json(*slide) : json(nullptr);
}

Result<json> cmd_close_projection(AppContext& ctx, const Args& args)
{
    // Leaving `request` out is valid and reaches close_projection as an empty optional, distinct
    // from an explicit 0.
    auto request = TRY(args.optional<uint64_t>("request"));
    TRY_VOID(ctx.projection->close_projection(request));
    return json(nullptr);
}

Result<json> cmd_prewarm_projection(AppContext& ctx, const Args&)
{
    TRY_VOID(ctx.projection->prewarm_projection());
    return json(nullptr);
}

Result<json> cmd_reset_projection_window(AppContext& ctx, const Args&)
{
    ctx.projection->reset_projection_window();
    return json(nullptr);
}

Result<json> cmd_list_system_fonts(AppContext&, const Args&)
{
    auto fonts = TRY(list_system_fonts());
    return json(fonts);
}

Result<json> cmd_guide_section_exists(AppContext& ctx, const Args& args)
{
    auto url = TRY(args.required<std::string>("url"));
    return json(guide_section_exists(url, ctx.settings.guide_prefix(), net::client()));
}

}

std::vector<CommandSpec> core_commands()
{
    using enum CommandMode;
    // Async rows run on the runtime's blocking pool. The guide check is given the HTTP client, so
    // as a Sync row it could hold up its caller while waiting on the network.
    return {
        { "get_monitors", Sync, cmd_get_monitors },
        { "project_slide", Sync, cmd_project_slide },
        { "project_image", Sync, cmd_project_image },
        { "get_current_slide", Sync, cmd_get_current_slide },
        { "close_projection", Sync, cmd_close_projection },
        { "prewarm_projection", Sync, cmd_prewarm_projection },
        { "reset_projection_window", Sync, cmd_reset_projection_window },
        { "list_system_fonts", Async, cmd_list_system_fonts },
        { "guide_section_exists", Async, cmd_guide_section_exists },
    };
}

}
