/*
 * Finds a command by name, runs its handler and passes the outcome to the caller through a Reply.
 * Sync, Async and blocking calls all go through run, which turns a handler's exception into an
 * error result after telling the hook. Work given to the pool keeps a pointer to the dispatcher
 * and to its command, so the dispatcher must outlive it.
 */
#include "app/dispatch.hpp"

#include "app/app_context.hpp"
#include "app/runtime.hpp"

#include <exception>

namespace app {

Reply::~Reply()
{
    if (m_fn)
        m_fn(make_error("Erro interno: o comando terminou sem resposta"));
}

void Reply::send(Result<json> result)
{
    // Emptied before the call, so a second send does nothing and the destructor does not answer
    // again.
    auto fn = std::exchange(m_fn, nullptr);
    if (fn)
        fn(std::move(result));
}

std::string command_not_found(std::string_view name)
{
    return "Command " + std::string(name) + " not found";
}

Dispatcher::Dispatcher(AppContext& context, std::vector<CommandSpec> commands)
    : m_context(context)
    , m_commands(std::move(commands))
{
    // The keys are views of the names inside m_commands, so that vector must not change
    // afterwards. If two commands share a name, emplace keeps the first.
    for (size_t i = 0; i < m_commands.size(); ++i)
        m_index.emplace(m_commands[i].name, i);
}

const CommandSpec* Dispatcher::find(std::string_view name) const
{
    auto it = m_index.find(name);
    return it == m_index.end() ? nullptr : &m_commands[it->second];
}

bool Dispatcher::has(std::string_view name) const
{
    return find(name) != nullptr;
}

Result<json> Dispatcher::run(const CommandSpec& command, const json& args)
{
    auto arguments = TRY(Args::of_call(args, command.name));
    try {
        return command.handler(m_context, arguments);
    } catch (const std::exception& e) {
        if (m_exception_hook)
            m_exception_hook(command.name, e.what());
        return make_error("Erro interno em " + command.name + ": " + e.what());
    } catch (...) {
        if (m_exception_hook)
            m_exception_hook(command.name, "exceção desconhecida");
        return make_error("Erro interno em " + command.name + ": exceção desconhecida");
    }
}

void Dispatcher::dispatch(const std::string& name, const json& args, Reply reply)
{
    const CommandSpec* command = find(name);
    if (!command) {
        reply.reject(command_not_found(name));
        return;
    }
    if (command->mode == CommandMode::Sync) {
        reply.send(run(*command, args));
        return;
    }
    // args is copied because the caller's reference may be gone when the work runs. The shared
    // pointer keeps the lambda copyable, which a captured move-only Reply would not.
    m_context.runtime.spawn_blocking([this, command, args, reply = std::make_shared<Reply>(std::move(reply))]() mutable {
        reply->send(run(*command, args));
    });
}

Result<json> Dispatcher::call_blocking(const std::string& name, const json& args)
{
    const CommandSpec* command = find(name);
    if (!command)
        return make_error(command_not_found(name));
    return run(*command, args);
}

}
