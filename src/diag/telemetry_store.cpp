/*
 * Stores telemetry events as rows and moves them through their life: inserted, read oldest first
 * while unsent, marked sent, and deleted once sent and old. It also keeps the installation
 * identifier in the settings table. Each function prepares its own statement, binds values to
 * numbered placeholders and puts a fixed text before any database error it returns.
 */
#include "diag/telemetry_store.hpp"

#include "util/uuid.hpp"

namespace db::telemetry {

namespace {

std::string invalid_column(int column)
{
    return "tipo de coluna inválido no índice " + std::to_string(column);
}

// SQLite columns can hold a type other than the declared one, so the stored type is checked before
// a value is read as text.
bool is_text(const sqlite::Statement& stmt, int column)
{
    return sqlite3_column_type(stmt.get(), column) == SQLITE_TEXT;
}

Result<TelemetryEvent> read_event(const sqlite::Statement& stmt)
{
    // event_id, event_type and created_at must be text, so NULL fails as well; only the payload in
    // column 2 may be NULL. The numbers follow the column order of the SELECT in
    // get_unsent_events.
    for (int column : { 0, 1, 3 }) {
        if (!is_text(stmt, column))
            return make_error(invalid_column(column));
    }
    if (!stmt.is_null(2) && !is_text(stmt, 2))
        return make_error(invalid_column(2));
    return TelemetryEvent { stmt.text(0), stmt.text(1), stmt.opt_text(2), stmt.text(3) };
}

}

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

Result<std::vector<TelemetryEvent>> get_unsent_events(sqlite::Connection& conn, uint32_t limit)
{
    auto stmt = sqlite::Statement::prepare(conn,
        "SELECT event_id, event_type, payload, created_at FROM telemetry_events WHERE sent = 0 ORDER BY id ASC LIMIT ?1");
    if (!stmt)
        return error_with("Erro ao preparar query de telemetria", stmt.error());
    stmt->bind(1, static_cast<int64_t>(limit));
    std::vector<TelemetryEvent> events;
    auto row = stmt->step();
    // A step has two answers: the Result says whether it worked, the value inside whether there is
    // a row. Both must be checked in that order, here and after each later step.
    if (!row)
        return error_with("Erro ao buscar eventos de telemetria", row.error());
    while (*row) {
        auto event = read_event(*stmt);
        // One unreadable row fails the whole read, and the events gathered so far are dropped.
        if (!event)
            return error_with("Erro ao ler evento", event.error());
        events.push_back(std::move(*event));
        row = stmt->step();
        if (!row)
            return error_with("Erro ao ler evento", row.error());
    }
    return events;
}

VoidResult mark_events_sent(sqlite::Connection& conn, const std::vector<std::string>& event_ids)
{
    if (event_ids.empty())
        return {};
    // One numbered placeholder per identifier; the identifiers themselves are
    // bound, never written into the statement.
    std::string sql = "UPDATE telemetry_events SET sent = 1 WHERE event_id IN (";
    // Two identifiers give "IN (?1,?2)". SQLite numbers parameters from 1, so the binding loop
    // below must use the same i + 1.
    for (size_t i = 0; i < event_ids.size(); ++i) {
        if (i > 0)
            sql += ",";
        sql += "?" + std::to_string(i + 1);
    }
    sql += ")";
    auto stmt = sqlite::Statement::prepare(conn, sql);
    if (!stmt)
        return error_with("Erro ao marcar eventos como enviados", stmt.error());
    for (size_t i = 0; i < event_ids.size(); ++i)
        stmt->bind(static_cast<int>(i + 1), event_ids[i]);
    if (auto done = stmt->run(); !done)
        return error_with("Erro ao marcar eventos como enviados", done.error());
    return {};
}

VoidResult cleanup_old_events(sqlite::Connection& conn, uint32_t days)
{
    auto stmt = sqlite::Statement::prepare(conn, "DELETE FROM telemetry_events WHERE sent = 1 AND created_at < datetime('now', ?1)");
    if (!stmt)
        return error_with("Erro ao limpar eventos antigos", stmt.error());
    // For days = 7 this binds "-7 days", a modifier that moves now back a week. datetime gives
    // "YYYY-MM-DD HH:MM:SS" in UTC, and text in that form sorts by time, so a plain < works on
    // created_at.
    stmt->bind(1, "-" + std::to_string(days) + " days");
    if (auto done = stmt->run(); !done)
        return error_with("Erro ao limpar eventos antigos", done.error());
    return {};
}

std::optional<std::string> get_installation_id(sqlite::Connection& conn)
{
    auto stmt = sqlite::Statement::prepare(conn, "SELECT value FROM settings WHERE key = 'installation_id'");
    if (!stmt)
        return std::nullopt;
    auto row = stmt->step();
    // The order matters: the column may be read only once the step has succeeded and delivered a
    // row.
    if (!row || !*row || !is_text(*stmt, 0))
        return std::nullopt;
    return stmt->text(0);
}

Result<std::string> get_or_create_installation_id(sqlite::Connection& conn)
{
    if (auto stored = get_installation_id(conn))
        return *stored;
    std::string fresh = util::new_uuid_v4();
    // A row whose value is not text reads as absent above yet may still hold the key, hence the
    // replacing form of INSERT.
    auto stmt = sqlite::Statement::prepare(conn, "INSERT OR REPLACE INTO settings (key, value) VALUES ('installation_id', ?1)");
    if (!stmt)
        return error_with("Erro ao criar installation_id", stmt.error());
    stmt->bind(1, fresh);
    if (auto done = stmt->run(); !done)
        return error_with("Erro ao criar installation_id", done.error());
    // Returned only after it was stored, so a later call finds the same identifier.
    return fresh;
}

}
