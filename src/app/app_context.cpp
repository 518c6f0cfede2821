#include "app/app_context.hpp"

#include "app/projection.hpp"
#include "db/db_state.hpp"
#include "diag/action_log.hpp"
#include "diag/spike_stats.hpp"

namespace app {

AppContext::AppContext(shell::Shell& shell, Runtime& runtime, config::BuildSettings settings)
    : shell(shell)
    , runtime(runtime)
    , settings(std::move(settings))
{
}

AppContext::~AppContext() = default;

Result<std::shared_ptr<db::DbState>> AppContext::database() const
{
    if (!db)
        return make_error("Erro ao acessar banco: banco de dados não inicializado");
    return db;
}

}
