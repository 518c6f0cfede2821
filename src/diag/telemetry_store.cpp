#include "diag/telemetry_store.hpp"

#include "util/uuid.hpp"

namespace db::telemetry {

VoidResult insert_event(sqlite::Connection& conn, std::string_view event_type, const std::optional<std::string>& payload)
{
    auto statement = sqlite::Statement::prepare(conn, "INSERT INTO telemetry_events (event_id, event_type, payload) VALUES (?1, ?2, ?3)");
    if (!statement)
        return error_with("Erro ao inserir evento de telemetria", statement.error());
    statement->bind(1, util::new_uuid_v4());
    statement->bind(2, event_type);
    statement->bind(3, payload);
    if (auto done = statement->run(); !done)
        return error_with("Erro ao inserir evento de telemetria", done.error());
    return {};
}

}
