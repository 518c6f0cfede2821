/*
 * Handlers behind the remote_* commands, and the table that registers them. They share the state
 * held by ctx.remote, whose core is null while no server is running; a handler that needs the core
 * fetches it once into a local and works on that. Without a core the queries and kicks answer with
 * empty or false values, and only publishing a snapshot treats it as an error. Commands that
 * start, stop or change the server also pass a store built over the database.
 */
#include "app/app_context.hpp"
#include "app/commands.hpp"
#include "remote/bindings.hpp"
#include "remote/log.hpp"
#include "remote/service.hpp"

namespace app {

namespace {

// The texts of these commands are the server's own short English ones.
// Absent or empty: the automatic choice.
Result<std::optional<remote::net::Ipv4>> read_interface(const std::optional<std::string>& text)
{
    if (!text || text->empty())
        return std::optional<remote::net::Ipv4>();
    // A text that does not parse is refused and does not fall back to the automatic choice: an
    // empty text gives an empty optional, "abc" gives the error.
    auto ip = remote::net::parse_ipv4(*text);
    if (!ip)
        return make_error("invalid interface ip");
    return ip;
}

remote::DbStore store_of(AppContext& ctx)
{
    return remote::DbStore(ctx.db);
}

remote::RemoteState& state_of(AppContext& ctx)
{
    return ctx.remote->state();
}

json info_json(const remote::Core& core)
{
    return core.info_value();
}

Result<json> cmd_remote_start(AppContext& ctx, const Args& args)
{
    auto interface_text = TRY(args.optional<std::string>("interfaceIp"));
    auto password = TRY(args.optional<std::string>("password"));
    // The interface text is checked before the state is touched, so a bad address leaves the
    // server as it was.
    auto interface = TRY(read_interface(interface_text));
    auto store = store_of(ctx);
    auto factory = ctx.remote->factory(ctx.db);
    auto started = TRY(state_of(ctx).start(store, factory, interface, password));
    auto info = info_json(*started.core);
    // start can succeed with this flag false; the caller still gets the core's info, and only the
    // log line is left out.
    if (started.started)
        remote::log("started on " + started.core->served_ip().to_string() + " port " + std::to_string(started.core->port()));
    return info;
}

Result<json> cmd_remote_stop(AppContext& ctx, const Args&)
{
    auto store = store_of(ctx);
    // The answer is null whether or not a server was running, so a repeated stop is no error for
    // the caller.
    state_of(ctx).stop(store);
    return json(nullptr);
}

Result<json> cmd_remote_status(AppContext& ctx, const Args&)
{
    // Read once, so that the four members describe the same core. With none running the answer is
    // running false, info null, devices 0 and hasPassword false.
    auto core = state_of(ctx).core();
    json out = json::object();
    out["running"] = core != nullptr;
    out["info"] = core ? info_json(*core) : json(nullptr);
    out["devices"] = core ? core->device_count() : 0;
    out["hasPassword"] = core ? core->sessions().has_password() : false;
    return out;
}

Result<json> cmd_remote_set_password(AppContext& ctx, const Args& args)
{
    auto password = TRY(args.optional<std::string>("password"));
    auto store = store_of(ctx);
    TRY_VOID(state_of(ctx).set_password(store, password));
    return json(nullptr);
}

Result<json> cmd_remote_set_interface(AppContext& ctx, const Args& args)
{
    auto text = TRY(args.required<std::string>("ip"));
    // Parsed directly, without read_interface's case for an empty text: this command sets a
    // concrete address and cannot ask for the automatic choice.
    auto ip = remote::net::parse_ipv4(text);
    if (!ip)
        return make_error("invalid interface ip");
    auto store = store_of(ctx);
    auto factory = ctx.remote->factory(ctx.db);
    auto core = TRY(state_of(ctx).set_interface(store, factory, *ip));
    remote::log("interface changed");
    return info_json(*core);
}

Result<json> cmd_remote_list_interfaces(AppContext& ctx, const Args&)
{
    // The list comes from the options and not from the core, so it can be read before the server
    // is started.
    auto list = TRY(ctx.remote->options().interfaces());
    json out = json::array();
    for (const auto& iface : list)
        out.push_back(json { { "name", iface.name }, { "ip", iface.ip.to_string() } });
    return out;
}

Result<json> cmd_remote_list_devices(AppContext& ctx, const Args&)
{
    json out = json::array();
    if (auto core = state_of(ctx).core())
        for (const auto& device : core->list_devices())
            out.push_back(json { { "id", device.id }, { "ip", device.ip }, { "since", device.since } });
    return out;
}

Result<json> cmd_remote_kick_device(AppContext& ctx, const Args& args)
{
    auto id = TRY(args.required<uint64_t>("id"));
    auto core = state_of(ctx).core();
    // The null test comes first and keeps kick_device from being called without a core; the caller
    // cannot tell that false from one kick_device returned.
    bool kicked = core && core->kick_device(id);
    remote::log(std::string("kick device: ") + (kicked ? "true" : "false"));
    return json(kicked);
}

Result<json> cmd_remote_kick_all(AppContext& ctx, const Args&)
{
    auto core = state_of(ctx).core();
    // False means that no server is running. True says that the kick was carried out on a core,
    // not that a device was connected.
    if (!core)
        return json(false);
    core->kick_all();
    remote::log("all devices disconnected");
    return json(true);
}

Result<json> cmd_remote_publish_snapshot(AppContext& ctx, const Args& args)
{
    auto snapshot = TRY(args.required<json>("snapshot"));
    auto core = state_of(ctx).core();
    // Tested before the conversion, so a snapshot for a stopped server costs no sorting and gets
    // its own error text.
    if (!core)
        return make_error("remote is not running");
    // Deeper than the frames allow: refused like an oversized snapshot.
    auto sorted = remote::protocol::to_sorted(snapshot);
    if (!sorted)
        return make_error("snapshot too large");
    auto version = TRY(core->publish(std::move(*sorted)));
    return json(version);
}

Result<json> cmd_remote_ack(AppContext& ctx, const Args& args)
{
    auto id = TRY(args.required<uint64_t>("cmdId"));
    auto result = TRY(args.required<json>("result"));
    // Converted before the core is looked up, so a result nested too deep is an argument error
    // even while no server is running.
    auto sorted = remote::protocol::to_sorted(result);
    if (!sorted)
        return args.invalid("result", "nested more than 127 levels deep");
    auto core = state_of(ctx).core();
    // An acknowledgement may arrive after the server has stopped; that is logged and answered
    // false, not raised as an error.
    if (!core) {
        remote::log("late/unknown ack cmdId=" + std::to_string(id) + " (not running)");
        return json(false);
    }
    bool delivered = core->acks().resolve(id, std::move(*sorted));
    if (!delivered)
        remote::log("late/unknown ack cmdId=" + std::to_string(id));
    return json(delivered);
}

}

std::vector<CommandSpec> remote_commands()
{
    using enum CommandMode;
    // Async entries run on the blocking pool, so remote_start or remote_set_interface may overlap
    // a Sync handler such as remote_stop on the main thread. What they share must allow for that.
    return {
        { "remote_start", Async, cmd_remote_start },
        { "remote_stop", Sync, cmd_remote_stop },
        { "remote_status", Sync, cmd_remote_status },
        { "remote_set_password", Sync, cmd_remote_set_password },
        { "remote_set_interface", Async, cmd_remote_set_interface },
        { "remote_list_interfaces", Sync, cmd_remote_list_interfaces },
        { "remote_list_devices", Sync, cmd_remote_list_devices },
        { "remote_kick_device", Sync, cmd_remote_kick_device },
        { "remote_kick_all", Sync, cmd_remote_kick_all },
        { "remote_publish_snapshot", Sync, cmd_remote_publish_snapshot },
        { "remote_ack", Sync, cmd_remote_ack },
    };
}

}
