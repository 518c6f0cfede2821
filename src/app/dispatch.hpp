#pragma once

#include "shell/args.hpp"
#include "util/result.hpp"

#include <nlohmann/json.hpp>

#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

namespace app {

struct AppContext;

using json = nlohmann::ordered_json;
using shell::Args;

enum class CommandMode {
    Sync,  // runs to completion on the main thread, in arrival order
    Async, // runs on the runtime's blocking pool; later calls are not held up
};

using CommandHandler = std::function<Result<json>(AppContext&, const Args&)>;

struct CommandSpec {
    std::string name;
    CommandMode mode;
    CommandHandler handler;
};

// The answer to one call. Move-only; answers exactly once. A Reply destroyed
// without answering rejects, so a page's promise never hangs.
class Reply {
public:
    using Fn = std::function<void(Result<json>)>;

    explicit Reply(Fn fn)
        : m_fn(std::move(fn))
    {
    }
    Reply(Reply&& other) noexcept
        : m_fn(std::exchange(other.m_fn, nullptr))
    {
    }
    Reply& operator=(Reply&&) = delete;
    Reply(const Reply&) = delete;
    ~Reply();

    void send(Result<json> result);
    void resolve(json value) { send(std::move(value)); }
    void reject(std::string text) { send(make_error(std::move(text))); }

private:
    Fn m_fn;
};

// Matches a call to the command table and runs it. Unknown names, argument
// errors and exceptions all become one error text.
class Dispatcher {
public:
    // Called when a command throws: the call is answered with an error and the
    // program goes on; the hook records it (crash capture).
    using ExceptionHook = std::function<void(std::string_view command, std::string_view what)>;

    Dispatcher(AppContext& context, std::vector<CommandSpec> commands);

    bool has(std::string_view name) const;
    const CommandSpec* find(std::string_view name) const;

    // Main thread. Sync commands run now; async ones are handed to the runtime's
    // blocking pool and answer from there (the Reply's function must be callable
    // from any thread).
    void dispatch(const std::string& name, const json& args, Reply reply);

    // Runs one command to completion on the calling thread, whatever its kind
    // (benchmarks and tests).
    Result<json> call_blocking(const std::string& name, const json& args);

    void set_exception_hook(ExceptionHook hook) { m_exception_hook = std::move(hook); }

private:
    Result<json> run(const CommandSpec& command, const json& args);

    AppContext& m_context;
    std::vector<CommandSpec> m_commands;
    std::unordered_map<std::string_view, size_t> m_index;
    ExceptionHook m_exception_hook;
};

std::string command_not_found(std::string_view name);

}
