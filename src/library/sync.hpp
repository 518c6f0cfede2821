#pragma once

#include "db/db_state.hpp"
#include "db/sqlite.hpp"
#include "library/songs_service.hpp"
#include "net/http_client.hpp"
#include "util/result.hpp"

#include <nlohmann/json.hpp>

#include <cstdint>
#include <cstdio>
#include <string_view>
#include <vector>

namespace library {

struct SyncResult {
    uint64_t updated { 0 };
    uint64_t added { 0 };
    uint64_t removed { 0 };
};

// {"updated":…,"added":…,"removed":…}
nlohmann::ordered_json to_json(const SyncResult& result);

}

// Keeping the library in step with the service's catalogue.
namespace library::sync {

// Jaccard index of the two texts' sets of lower-cased words (split at Unicode
// white space): 1.0 when both are empty, 0.0 when only one is.
double content_similarity(std::string_view local, std::string_view remote);

// Applies a catalogue to the songs in one transaction and stores "last_sync_at"
// inside it, just before the commit, so a failure changes neither. Linked songs
// whose stored values already equal the incoming ones are counted as updated
// but not rewritten. The caller holds the DbState lock.
[[nodiscard]] Result<SyncResult> sync_songs(db::sqlite::Connection& conn, std::vector<ApiRuzeze> songs);

// The whole synchronisation: fetches the catalogue without the lock, then
// applies it under the lock and writes the "[sync]" line to `log`. Any thread
// (a task of the blocking pool).
[[nodiscard]] Result<SyncResult> sync_songs_cmd(db::DbState& db, net::HttpClient& client, const ServiceConfig& service,
    std::chrono::milliseconds timeout = SERVICE_TIMEOUT, std::FILE* log = stdout);

}
