#pragma once

#include "db/sqlite.hpp"
#include "util/result.hpp"

#include <nlohmann/json.hpp>

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>
#include <utility>
#include <vector>

// The gallery's metadata: tags, per-file import and archive times, and the
// links between files and tags. Files are named by their name inside the
// images folder, never by a path; the files themselves live in images::. The
// tables declare no foreign keys, so whatever removes a tag or a file's
// metadata removes the links first.
//
// Every function takes the connection with the DbState lock held by the caller
// (any thread). Database failures read "Erro no banco de dados: {}" with
// SQLite's message; every write of several rows runs in one transaction that
// rolls back whole on any failure.
namespace db::gallery {

inline constexpr size_t MAX_TAG_NAME_CHARS = 30;

inline constexpr const char* TAG_NAME_EMPTY_TEXT = "O nome da tag não pode ser vazio";
inline constexpr const char* TAG_EXISTS_TEXT = "Já existe uma tag com esse nome";
inline constexpr const char* TAG_NOT_FOUND_TEXT = "Tag não encontrada";

struct GalleryTag {
    int64_t id { 0 };
    std::string name;
    int64_t created_at { 0 };
};

// {"id", "name", "created_at"} in this order.
nlohmann::ordered_json to_json(const GalleryTag& tag);

struct ImageMeta {
    std::optional<int64_t> imported_at;
    std::vector<int64_t> tag_ids; // ascending
    bool archived { false };
};

// File name → metadata, for every name that has an image row or a link row.
using MetadataMap = std::unordered_map<std::string, ImageMeta>;

// "Erro no banco de dados: {message}".
std::unexpected<std::string> db_err(std::string_view message);

// The clock as the gallery stores it: whole Unix seconds, 0 before 1970.
int64_t unix_now();

// The values in their first-occurrence order, each once.
std::vector<std::string> dedup(const std::vector<std::string>& values);
std::vector<int64_t> dedup(const std::vector<int64_t>& values);

struct NormalizedName {
    std::string name; // trimmed, otherwise as typed
    std::string key;  // lower-cased, then accent-folded
};

// Trims Unicode white space; empty → TAG_NAME_EMPTY_TEXT; more than 30 scalar
// values → "O nome da tag deve ter no máximo 30 caracteres". Touches no database.
[[nodiscard]] Result<NormalizedName> normalize_name(std::string_view name);

// Ascending identifier.
[[nodiscard]] Result<std::vector<GalleryTag>> list_tags(sqlite::Connection& conn);
[[nodiscard]] Result<GalleryTag> get_tag(sqlite::Connection& conn, int64_t id);
[[nodiscard]] Result<GalleryTag> create_tag(sqlite::Connection& conn, std::string_view name);
// Name errors come before TAG_NOT_FOUND_TEXT; the tag's own key is not a clash.
[[nodiscard]] Result<GalleryTag> rename_tag(sqlite::Connection& conn, int64_t id, std::string_view name);
// Removes the tag from every image, then the tag.
[[nodiscard]] VoidResult delete_tag(sqlite::Connection& conn, int64_t id);

[[nodiscard]] Result<bool> key_taken(sqlite::Connection& conn, std::string_view key, std::optional<int64_t> except_id);
// TAG_NOT_FOUND_TEXT for the first identifier without a tag; an empty list passes.
[[nodiscard]] VoidResult validate_tag_ids(sqlite::Connection& conn, const std::vector<int64_t>& ids);

// Two queries for the whole gallery.
[[nodiscard]] Result<MetadataMap> load_metadata(sqlite::Connection& conn);

// Stamps one import time on every name (keeping archive marks and existing
// tags) and links each name to every tag; nothing is written when a tag is
// missing.
[[nodiscard]] VoidResult record_import(
    sqlite::Connection& conn, const std::vector<std::string>& filenames, const std::vector<int64_t>& tag_ids);
// Replaces the file's links with the given tags; creates no image row.
[[nodiscard]] VoidResult set_image_tags(
    sqlite::Connection& conn, std::string_view filename, const std::vector<int64_t>& tag_ids);

// The batch operations answer the names whose rows they really changed, each
// once, in the order of first occurrence.
[[nodiscard]] Result<std::vector<std::string>> add_tag_to_images(
    sqlite::Connection& conn, const std::vector<std::string>& filenames, int64_t tag_id);
[[nodiscard]] Result<std::vector<std::string>> remove_tag_from_images(
    sqlite::Connection& conn, const std::vector<std::string>& filenames, int64_t tag_id);
// Archiving keeps the first archive time of an archived file; unarchiving
// creates no row.
enum class ArchiveAction { Archive, Unarchive };
[[nodiscard]] Result<std::vector<std::string>> set_images_archived(
    sqlite::Connection& conn, const std::vector<std::string>& filenames, ArchiveAction action);

// Links, then the image row; a file without metadata succeeds.
[[nodiscard]] VoidResult delete_image_meta(sqlite::Connection& conn, std::string_view filename);

}
