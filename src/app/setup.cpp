#include "app/setup.hpp"

#include "app/app_context.hpp"
#include "db/startup.hpp"
#include "shell/shell.hpp"

namespace app {

VoidResult setup(AppContext& context)
{
    auto resources = context.shell.resource_dir();
    if (!resources)
        return make_error("Não foi possível resolver caminho do seed DB: " + resources.error());
    context.db = TRY(db::start_database(*resources / "resources" / "ruzeze.db"));
    return {};
}

}
