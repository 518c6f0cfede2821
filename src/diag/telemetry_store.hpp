#pragma once

#include "db/sqlite.hpp"
#include "util/result.hpp"

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

// The database side of the telemetry buffer: rows of telemetry_events waiting
// to be sent, and the installation identifier kept in the settings table. The
// caller holds the DbState lock; nothing here takes it.
namespace db::telemetry {

// One buffered row as it is sent; members in JSON order.
struct TelemetryEvent {
    std::string event_id;
    std::string event_type;
    std::optional<std::string> payload; // sent as a JSON string, never parsed
    std::string created_at;             // SQLite's "YYYY-MM-DD HH:MM:SS", UTC
};

// Buffers one event under a new UUID v4; created_at and sent take their
// defaults. Error "Erro ao inserir evento de telemetria: {}".
VoidResult insert_event(sqlite::Connection& conn, std::string_view event_type, const std::optional<std::string>& payload);

// The oldest unsent rows, at most limit, in insertion order. Errors "Erro ao
// preparar query de telemetria: {}", "Erro ao buscar eventos de telemetria: {}",
// "Erro ao ler evento: {}" (no partial list).
Result<std::vector<TelemetryEvent>> get_unsent_events(sqlite::Connection& conn, uint32_t limit);

// Marks the rows of these identifiers sent, in one UPDATE; an empty list touches
// nothing. Error "Erro ao marcar eventos como enviados: {}".
VoidResult mark_events_sent(sqlite::Connection& conn, const std::vector<std::string>& event_ids);

// Deletes sent rows created more than `days` days ago; unsent rows stay however
// old. Error "Erro ao limpar eventos antigos: {}".
VoidResult cleanup_old_events(sqlite::Connection& conn, uint32_t days);

// The stored installation identifier; nothing when absent or unreadable. Never
// creates one.
std::optional<std::string> get_installation_id(sqlite::Connection& conn);

// The stored identifier, or a new UUID v4 stored in its place when there is none
// or it cannot be read. Error "Erro ao criar installation_id: {}".
Result<std::string> get_or_create_installation_id(sqlite::Connection& conn);

}
