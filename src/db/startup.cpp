#include "db/startup.hpp"

namespace db {

Result<std::shared_ptr<DbState>> start_database(const std::filesystem::path&)
{
    return make_error("Erro ao garantir existência do banco: banco ainda não implementado");
}

}
