#pragma once

#include "db/db_state.hpp"
#include "db/songs.hpp"
#include "db/sqlite.hpp"
#include "library/songs_service.hpp"
#include "net/http_client.hpp"
#include "util/result.hpp"

#include <nlohmann/json.hpp>

#include <string>
#include <string_view>
#include <vector>

namespace library {

struct ImportSetlistResult {
    std::vector<db::Song> songs;
    std::vector<std::string> not_found_titles;
};

// {"songs":[Song…],"notFoundTitles":[…]}
nlohmann::ordered_json to_json(const ImportSetlistResult& result);

}

// Turning a setlist of the songs service into local songs. Reads only.
namespace library::setlist {

// The songs whose api_id is one of the ids, in one statement. Errors: "Erro ao
// preparar busca por api_ids: {}", "Erro ao executar busca por api_ids: {}",
// "Erro ao ler resultado: {}". The caller holds the DbState lock.
[[nodiscard]] Result<std::vector<db::Song>> find_songs_by_api_ids(
    db::sqlite::Connection& conn, const std::vector<std::string>& ids);

// The songs without api_id whose title equals one of the titles apart from
// ASCII case, in one statement. Errors as above with "por títulos".
[[nodiscard]] Result<std::vector<db::Song>> find_songs_by_titles(
    db::sqlite::Connection& conn, const std::vector<std::string>& titles);

// Trimmed (Unicode white space) and fully lower-cased.
std::string title_key(std::string_view title);

// Matches the entries to local songs: by service id first, then by title among
// songs without one when exactly one song has the entry's title key.
[[nodiscard]] Result<ImportSetlistResult> match_setlist(db::sqlite::Connection& conn, const std::vector<SetlistItem>& items);

// The command: fetches the setlist without the lock, then matches it under the
// lock. Any thread (a task of the blocking pool).
[[nodiscard]] Result<ImportSetlistResult> import_setlist(db::DbState& db, net::HttpClient& client,
    const ServiceConfig& service, std::string_view setlist_id, std::chrono::milliseconds timeout = SERVICE_TIMEOUT);

}
