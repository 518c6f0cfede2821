#pragma once

#include "db/sqlite.hpp"
#include "util/result.hpp"

#include <optional>
#include <string>
#include <string_view>

// The database side of the telemetry buffer: rows of telemetry_events waiting
// to be sent. The caller holds the DbState lock.
namespace db::telemetry {

// Buffers one event under a new UUID v4; created_at and sent take their
// defaults. Error "Erro ao inserir evento de telemetria: {}".
VoidResult insert_event(sqlite::Connection& conn, std::string_view event_type, const std::optional<std::string>& payload);

}
