/*
 * Saves and reads the settings table as text pairs, one key at a time or whole into a map. Both
 * readers take the same route: prepare_settings_query compiles the SQL, the reader steps the
 * statement, and read_pair checks and copies the current row. The functions that take a
 * SettingsMap never touch the database, so they answer from the map they are given, even after a
 * later set_setting.
 */
#include "db/settings.hpp"

#include "util/crash_point.hpp"

namespace db::settings {

VoidResult set_setting(sqlite::Connection& conn, std::string_view key, std::string_view value)
{
    auto stmt = sqlite::Statement::prepare(conn, "INSERT OR REPLACE INTO settings (key, value) VALUES (?1, ?2)");
    if (!stmt)
        return error_with("Erro ao salvar setting", stmt.error());
    stmt->bind(1, key).bind(2, value);
    // Reached with the values bound but nothing run yet, so the table is still unchanged; the
    // second point is reached only after the run succeeded.
    util::reach(util::CrashPoint::SettingBeforeWrite);
    if (auto done = stmt->run(); !done)
        return error_with("Erro ao salvar setting", done.error());
    util::reach(util::CrashPoint::SettingWritten);
    return {};
}

namespace {

Result<sqlite::Statement> prepare_settings_query(sqlite::Connection& conn, std::string_view sql)
{
    auto stmt = sqlite::Statement::prepare(conn, sql);
    if (!stmt)
        return error_with("Erro ao preparar query de settings", stmt.error());
    // Statement is move-only; the move empties the source, so the handle is finalized once.
    return std::move(*stmt);
}

// Both columns must be text (NOT NULL is declared, but an old file may break it).
Result<std::pair<std::string, std::string>> read_pair(const sqlite::Statement& stmt)
{
    // The type is tested before text() is called, because text() would turn a NULL into "" and the
    // integer 5 into "5" without any error.
    for (int column = 0; column < 2; ++column) {
        if (sqlite3_column_type(stmt.get(), column) != SQLITE_TEXT)
            return error_with("Erro ao ler setting", "Invalid column type at index: " + std::to_string(column));
    }
    return std::pair { stmt.text(0), stmt.text(1) };
}

}

Result<SettingsMap> get_all_settings(sqlite::Connection& conn)
{
    auto stmt = TRY(prepare_settings_query(conn, "SELECT key, value FROM settings"));
    SettingsMap map;
    while (true) {
        auto row = stmt.step();
        if (!row)
            return error_with("Erro ao ler setting", row.error());
        if (!*row)
            break;
        // One bad row ends the whole read, and the map built so far is dropped.
        auto pair = TRY(read_pair(stmt));
        map.insert_or_assign(std::move(pair.first), std::move(pair.second));
    }
    return map;
}

Result<std::optional<std::string>> get_setting(sqlite::Connection& conn, std::string_view key)
{
    // The key is selected as well, since read_pair checks columns 0 and 1.
    auto stmt = TRY(prepare_settings_query(conn, "SELECT key, value FROM settings WHERE key = ?1"));
    stmt.bind(1, key);
    auto row = stmt.step();
    if (!row)
        return error_with("Erro ao ler setting", row.error());
    // No row is a success with an empty optional, which differs from a stored empty text.
    if (!*row)
        return std::optional<std::string>();
    auto pair = TRY(read_pair(stmt));
    return std::optional<std::string>(std::move(pair.second));
}

bool auto_sync_enabled(const SettingsMap& settings)
{
    auto it = settings.find(AUTO_SYNC_ENABLED);
    // A missing key counts as on, and so do "False", "0" and "".
    return it == settings.end() || it->second != "false";
}

std::optional<std::string> last_sync_at(const SettingsMap& settings)
{
    auto it = settings.find(LAST_SYNC_AT);
    if (it == settings.end())
        return std::nullopt;
    return it->second;
}

}
