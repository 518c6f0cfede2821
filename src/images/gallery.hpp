#pragma once

#include "db/gallery.hpp"
#include "util/result.hpp"

#include <nlohmann/json.hpp>

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

namespace db {
class DbState;
}

// The gallery: image files in the images folder of the data directory, merged
// with their metadata (db::gallery). The folder is the truth about what
// exists; every change answers with the whole listing read afresh.
//
// Functions take the data directory and the DbState. The lock is held around
// single database calls only, never while the disk is read or copied, so an
// import on the blocking pool never holds up the main thread's commands. Any
// thread. A poisoned lock reads "Erro ao acessar banco: {}".
namespace images {

struct ImageInfo {
    std::string filename; // the entry's name, invalid UTF-8 as U+FFFD
    std::string path;     // folder joined with the name, the same way
    uint64_t size { 0 };  // the entry's own size (a link is not followed)
    int64_t sort_ts { 0 }; // import time, else modification time, 0 before 1970
    bool archived { false };
    std::vector<int64_t> tag_ids; // ascending
};

struct BatchResult {
    std::vector<ImageInfo> images;
    std::vector<std::string> changed;
};

// {"filename", "path", "size", "sort_ts", "archived", "tag_ids"}.
nlohmann::ordered_json to_json(const ImageInfo& image);
nlohmann::ordered_json to_json(const std::vector<ImageInfo>& images);
// {"images", "changed"}.
nlohmann::ordered_json to_json(const BatchResult& result);

// Every entry with an accepted extension, newest sort_ts first, ties by the
// name's bytes. Errors: "Erro ao ler diretório de imagens: {}", "Erro ao ler
// entrada: {}", "Erro ao ler metadata: {}"; never a partial list.
[[nodiscard]] Result<std::vector<ImageInfo>> list_images_with(db::DbState& db, const std::filesystem::path& app_dir);

// Checks every source (format, metadata, size), then the tags, then copies
// each under a new UUID name, flushes the images folder and records them. A
// failure removes this import's copies and records nothing ("Erro ao gravar
// diretório de imagens: {}" when the new names could not be flushed to disk).
// Long: run it off the main thread.
[[nodiscard]] Result<std::vector<ImageInfo>> import_images_with(db::DbState& db, const std::filesystem::path& app_dir,
    const std::vector<std::string>& paths, const std::optional<std::vector<int64_t>>& tag_ids);

// Removes the folder entry (a link, never its target), then its metadata; a
// name already gone only loses its metadata.
[[nodiscard]] Result<std::vector<ImageInfo>> delete_image_with(
    db::DbState& db, const std::filesystem::path& app_dir, const std::string& filename);

[[nodiscard]] Result<std::vector<ImageInfo>> set_image_tags_with(db::DbState& db,
    const std::filesystem::path& app_dir, const std::string& filename, const std::vector<int64_t>& tag_ids);

// Every name is checked before the database is touched; the first bad one
// fails the batch and nothing changes.
[[nodiscard]] Result<BatchResult> add_tag_to_images_with(db::DbState& db, const std::filesystem::path& app_dir,
    const std::vector<std::string>& filenames, int64_t tag_id);
[[nodiscard]] Result<BatchResult> remove_tag_from_images_with(db::DbState& db, const std::filesystem::path& app_dir,
    const std::vector<std::string>& filenames, int64_t tag_id);
[[nodiscard]] Result<BatchResult> set_images_archived_with(db::DbState& db, const std::filesystem::path& app_dir,
    const std::vector<std::string>& filenames, db::gallery::ArchiveAction action);

// The tag commands: one db::gallery operation under the lock.
[[nodiscard]] Result<std::vector<db::gallery::GalleryTag>> list_gallery_tags(db::DbState& db);
[[nodiscard]] Result<db::gallery::GalleryTag> create_gallery_tag(db::DbState& db, const std::string& name);
[[nodiscard]] Result<db::gallery::GalleryTag> rename_gallery_tag(db::DbState& db, int64_t id, const std::string& name);
[[nodiscard]] VoidResult delete_gallery_tag(db::DbState& db, int64_t id);

}
