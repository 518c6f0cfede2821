/*
 * Builds the state the commands share. The projection state gets a callback that reads the
 * database pointer when called, not a copy taken here, so it sees a database registered after
 * construction.
 */
#include "app/app_context.hpp"

#include "app/projection.hpp"
#include "app/runtime.hpp"
#include "db/db_state.hpp"
#include "diag/action_log.hpp"
#include "diag/spike_stats.hpp"
#include "remote/service.hpp"

namespace app {

namespace {

remote::ServiceOptions remote_options(std::FILE* log)
{
    remote::ServiceOptions options;
    options.log = log;
    return options;
}

}

AppContext::AppContext(shell::Shell& shell, Runtime& runtime, config::BuildSettings settings, std::FILE* log)
    : shell(shell)
    , runtime(runtime)
    , settings(std::move(settings))
    , log(log)
    , action_log(diag::process_action_log())
    , spike_stats(std::make_unique<diag::SpikeStats>())
    , projection(std::make_unique<ProjectionState>(shell, std::make_shared<RuntimeScheduler>(runtime.io(), shell),
          [this] { return db; }, log))
    , remote(std::make_unique<remote::RemoteService>(shell, runtime.io(), remote_options(log)))
{
}

// Defaulted here because the unique_ptr members need complete types to delete, and the header only
// forward-declares them.
AppContext::~AppContext() = default;

// Turns an empty pointer into an error, so a successful result is never null.
Result<std::shared_ptr<db::DbState>> AppContext::database() const
{
    if (!db)
        return make_error("Erro ao acessar banco: banco de dados não inicializado");
    return db;
}

}
