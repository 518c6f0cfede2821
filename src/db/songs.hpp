#pragma once

#include "db/sqlite.hpp"
#include "util/result.hpp"

#include <nlohmann/json.hpp>

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace db {

// One song with its collection's name, as every part of the program exchanges it.
struct Song {
    int64_t id { 0 };
    std::string title;
    std::string content;
    std::string collection;
    std::optional<std::string> api_id;
    std::optional<int64_t> number;
    std::optional<std::string> theme_name;
    bool is_override { false };
    std::optional<std::string> added_at;
    std::optional<std::string> audio_url;
    std::optional<std::vector<std::string>> subtitle;
};

// The record's JSON: keys "id", "title", "content", "collection", "apiId",
// "number", "themeName", "isOverride", "addedAt", "audioUrl", "subtitle" in this
// order, absent values as null. Stored text that is not valid UTF-8 is written
// with U+FFFD in place of the bad bytes, so the JSON always dumps.
nlohmann::ordered_json to_json(const Song& song);
// The same members sorted by key (the remote server's replies).
nlohmann::json song_to_json(const Song& song);

}

// Songs and collections. The caller holds the DbState lock for every call.
namespace db::songs {

// The song columns every song query selects, in the order read_song expects.
inline constexpr const char* SONG_COLUMNS
    = "s.id, s.title, s.content, c.name, s.api_id, s.number, s.theme_name, s.override, s.added_at, s.audio_url, s.subtitle";

// Reads a Song from the current row of a statement that selected SONG_COLUMNS
// starting at column `first`. With `extra_after_collection` > 0 that many columns
// between c.name and s.api_id are skipped (the search's window count). Errors
// are the bare reason (the caller adds its prefix): a NULL title, a number that
// is not an integer, a subtitle that is not text. A subtitle that is not a JSON
// array of strings reads as nullopt; an override that is not a 32-bit integer
// reads as false.
[[nodiscard]] Result<Song> read_song(const sqlite::Statement& stmt, int first = 0, int extra_after_collection = 0);

struct CollectionInfo {
    std::string name;
    int64_t song_count { 0 };
};
nlohmann::ordered_json to_json(const CollectionInfo& info);

// The id of the collection with exactly this name, created when missing. The
// error is the database's own text, for the caller to wrap.
[[nodiscard]] Result<int64_t> get_or_create_collection(sqlite::Connection& conn, std::string_view name);

// Every collection with its song count, ordered by name (bytewise). Errors:
// "Erro ao preparar query de coleções: {}", "Erro ao executar query de coleções: {}",
// "Erro ao ler coleção: {}".
[[nodiscard]] Result<std::vector<CollectionInfo>> load_collections(sqlite::Connection& conn);

// The song, or nullopt when no row has the id. Errors: "Erro ao preparar busca
// por id: {}", "Erro ao executar busca por id: {}", "Erro ao ler música: {}".
[[nodiscard]] Result<std::optional<Song>> get_song_by_id(sqlite::Connection& conn, int64_t id);

// The operator's edits. The title is trimmed of white space; the song is marked
// as an override so synchronisation keeps its text. Error texts are the
// console's interface ("Título não pode ser vazio", "Já existe um louvor com o
// título '{}' nesta coleção", "Louvor com id {} não encontrado", …).
[[nodiscard]] VoidResult add_song(sqlite::Connection& conn, std::string_view title, std::string_view content,
    std::string_view collection_name, std::optional<int64_t> number);
[[nodiscard]] VoidResult update_song(sqlite::Connection& conn, int64_t id, std::string_view new_title,
    std::string_view content, std::string_view collection_name, std::optional<int64_t> number);
[[nodiscard]] VoidResult delete_song(sqlite::Connection& conn, int64_t id);

inline constexpr const char* ALL_CATEGORIES = "Todas";

// One page of a search plus how many songs match in all.
struct SearchResult {
    std::vector<Song> songs;
    int64_t total_count { 0 };
};
nlohmann::ordered_json to_json(const SearchResult& result);

// Two plans with identical results (songs, order, totals, errors). Direct runs
// the search's statements as written, whose sort carries every matching song
// with its lyrics. IdsFirst, the program's, orders ids and sort keys only and
// then reads the page's songs: the listing counts in a statement of its own;
// the full-text search reads every match with its score ingredients in one
// pass over the index and orders the rows itself. Direct stays for comparison
// in tests and benchmarks.
enum class SearchPlan { Direct, IdsFirst };

// The library search: digits only → number lookup; otherwise full text with
// Portuguese ranking; nothing searchable → listing. Category "Todas" is every
// collection. Limit and offset are bound as given (the command caps them).
[[nodiscard]] Result<SearchResult> search_songs(sqlite::Connection& conn, std::string_view query,
    std::string_view category, uint32_t limit, uint32_t offset, SearchPlan plan = SearchPlan::IdsFirst);

// The listing alone: what a query with nothing searchable gives.
[[nodiscard]] Result<SearchResult> list_songs(sqlite::Connection& conn, std::string_view category, uint32_t limit,
    uint32_t offset, SearchPlan plan = SearchPlan::IdsFirst);

// The command's paging rule: limit 100 when absent, else at most 500; offset 0
// when absent.
inline constexpr uint32_t DEFAULT_PAGE = 100;
inline constexpr uint32_t MAX_PAGE = 500;

// The FTS5 query for a trimmed user query: "word"* terms, stop words left out
// unless every word is one; empty when nothing searchable is left.
std::string sanitize_fts_query(std::string_view query);

// Portuguese folding of one character: the 24 accented lower-case letters
// (à…ä, ç, è…ë, ì…ï, ñ, ò…ö, ù…ü) become their plain letter; everything else,
// upper-case letters included, is returned unchanged.
char32_t fold_accent(char32_t c);
// fold_accent over every character of a text (no lower-casing). Gallery tag keys
// are fold_accents(util::unicode::to_lower(name)).
std::string fold_accents(std::string_view text);

// Lower-case, fold accents, drop ! " ' ( ) , - . : ; ?, and collapse white
// space to single spaces. Never fails.
std::string normalize_pt(std::string_view text);
// The punctuation normalize_pt drops besides white space.
bool is_dropped_punctuation(char32_t c);

// Registers the SQL function pt_normalize(text) on the connection.
[[nodiscard]] VoidResult register_pt_normalize(sqlite::Connection& conn);

}
