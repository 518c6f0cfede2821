#pragma once

#include "config/build_settings.hpp"
#include "util/result.hpp"

#include <cstdio>
#include <memory>

namespace shell {
class Shell;
}
namespace db {
class DbState;
}
namespace diag {
class ActionLogState;
class SpikeStats;
}
namespace remote {
class RemoteService;
}

namespace app {

class Runtime;
class ProjectionState;

// The managed state every command can reach. One per process; lives until exit.
// Members whose subsystem builds them later stay null until then.
struct AppContext {
    // Diagnostic lines of the commands go to `log`: standard output in the
    // program, standard error in the command runner.
    AppContext(shell::Shell& shell, Runtime& runtime, config::BuildSettings settings, std::FILE* log = stdout);
    ~AppContext();
    AppContext(const AppContext&) = delete;
    AppContext& operator=(const AppContext&) = delete;

    shell::Shell& shell;
    Runtime& runtime;
    const config::BuildSettings settings;
    std::FILE* const log;

    // Registered by the setup step once the migrations have succeeded.
    std::shared_ptr<db::DbState> db;
    std::shared_ptr<diag::ActionLogState> action_log;
    std::unique_ptr<diag::SpikeStats> spike_stats;
    std::unique_ptr<ProjectionState> projection;
    // The phone server (RemoteState and its executor), with the program's
    // admission rules; tests replace it with the loopback test configuration.
    // Declared last so it stops before everything it uses goes.
    std::unique_ptr<remote::RemoteService> remote;

    // The database, or "Erro ao acessar banco: banco de dados não inicializado"
    // before the setup step registered it.
    Result<std::shared_ptr<db::DbState>> database() const;
};

}
