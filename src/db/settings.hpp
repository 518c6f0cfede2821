#pragma once

#include "db/sqlite.hpp"
#include "util/result.hpp"

#include <map>
#include <optional>
#include <string>
#include <string_view>

// The settings table: flat text keys to text values. The caller holds the
// DbState lock for every call.
namespace db::settings {

using SettingsMap = std::map<std::string, std::string>;

inline constexpr const char* LAST_SYNC_AT = "last_sync_at";
inline constexpr const char* AUTO_SYNC_ENABLED = "auto_sync_enabled";

// INSERT OR REPLACE of one key; any key and value, the empty text included.
// Error: "Erro ao salvar setting: {}".
[[nodiscard]] VoidResult set_setting(sqlite::Connection& conn, std::string_view key, std::string_view value);

// The whole table. Errors: "Erro ao preparar query de settings: {}",
// "Erro ao executar query de settings: {}", "Erro ao ler setting: {}"; no
// partial map.
[[nodiscard]] Result<SettingsMap> get_all_settings(sqlite::Connection& conn);

// One key's value, or nullopt when absent; errors as get_all_settings.
[[nodiscard]] Result<std::optional<std::string>> get_setting(sqlite::Connection& conn, std::string_view key);

// Automatic synchronisation is on unless the stored value is exactly "false".
bool auto_sync_enabled(const SettingsMap& settings);
std::optional<std::string> last_sync_at(const SettingsMap& settings);

}
