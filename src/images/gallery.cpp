/*
 * Joins the picture files of the images folder with their database rows, and changes the two
 * together. A command finds the folder, checks the names it was given, does its disk work without
 * the lock, runs its database step through with_db and then builds the listing again from both
 * sources. Import publishes files before it records rows, and deletion removes the file before its
 * row, so an interruption between the two steps never leaves a listed picture that has no file.
 * The batch commands share one runner, and the tag commands touch only the database.
 */
#include "images/gallery.hpp"

#include "db/db_state.hpp"
#include "images/file_copy.hpp"
#include "images/image_files.hpp"
#include "util/crash_point.hpp"
#include "util/synced_rename.hpp"
#include "util/unicode.hpp"
#include "util/uuid.hpp"

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <dirent.h>
#include <fcntl.h>
#include <functional>
#include <memory>
#include <sys/stat.h>
#include <unistd.h>

namespace images {

namespace fs = std::filesystem;
using json = nlohmann::ordered_json;

namespace {

// closedir also closes the descriptor that dirfd lends in read_folder, so that descriptor must not
// be closed separately.
struct DirCloser {
    void operator()(DIR* dir) const { ::closedir(dir); }
};
using DirHandle = std::unique_ptr<DIR, DirCloser>;

// What the folder says of one entry, gathered before the lock is taken.
struct ListingEntry {
    std::string name;
    std::string path;
    uint64_t size;
    int64_t mtime;
};

std::string errno_text()
{
    return std::strerror(errno);
}

// Reads the folder without the database lock. The result is in directory order, which means
// nothing; list_images_with sorts it after the merge.
Result<std::vector<ListingEntry>> read_folder(const fs::path& folder)
{
    DirHandle dir(::opendir(folder.c_str()));
    if (!dir)
        return error_with("Erro ao ler diretório de imagens", errno_text());
    std::string prefix = folder.native();
    if (!prefix.ends_with('/'))
        prefix += '/';
    std::vector<ListingEntry> entries;
    while (true) {
        // readdir returns null both at the end and on an error; only errno tells them apart, so it
        // must be zero before each call.
        errno = 0;
        const dirent* entry = ::readdir(dir.get());
        if (!entry) {
            if (errno != 0)
                return error_with("Erro ao ler entrada", errno_text());
            break;
        }
        std::string_view name = entry->d_name;
        if (!is_listed_name(name))
            continue;
        struct stat info {};
        // The lookup is relative to the open directory and uses the raw name, since the sanitized
        // one may differ from the bytes on disk. Links are not followed, so one whose target is
        // gone still gets listed and can be deleted.
        if (::fstatat(::dirfd(dir.get()), entry->d_name, &info, AT_SYMLINK_NOFOLLOW) != 0) {
            // Removed since the folder was read (an import cleaning up, a
            // deletion): it is simply no longer there, not a broken gallery.
            if (errno == ENOENT)
                continue;
            return error_with("Erro ao ler metadata", errno_text());
        }
        entries.push_back({ util::unicode::sanitize_utf8(name), util::unicode::sanitize_utf8(prefix + entry->d_name),
            static_cast<uint64_t>(info.st_size),
            info.st_mtim.tv_sec < 0 ? 0 : static_cast<int64_t>(info.st_mtim.tv_sec) });
    }
    return entries;
}

// Every name, in order, before anything changes; the first failure wins.
VoidResult resolve_all(const fs::path& folder, const std::vector<std::string>& filenames)
{
    // The resolved paths are dropped; only the check matters here, as the batch operations work on
    // names.
    for (const auto& name : filenames)
        TRY(resolve_image_file(folder, name));
    return {};
}

// The shared path of the three batch commands. The operation gets the connection inside one
// with_db call and returns the names it changed. The listing is a later, separate call, so it may
// also show what another thread changed in between.
Result<BatchResult> run_batch(db::DbState& db, const fs::path& app_dir, const std::vector<std::string>& filenames,
    const std::function<Result<std::vector<std::string>>(db::sqlite::Connection&)>& operation)
{
    auto folder = TRY(get_images_dir(app_dir));
    TRY_VOID(resolve_all(folder, filenames));
    auto changed = TRY(db.with_db(operation));
    auto listing = TRY(list_images_with(db, app_dir));
    return BatchResult { std::move(listing), std::move(changed) };
}

std::string too_large_text(const std::string& path)
{
    return "Imagem muito grande: '" + path + "'. Máximo 20MB.";
}

// The source checks of an import, in order, before anything is copied.
VoidResult check_source(const std::string& path)
{
    // Judged from the text alone, so a wrong extension is reported even when the file does not
    // exist.
    if (!is_valid_image(path))
        return make_error("Formato não suportado: " + path + ". Use jpg, png ou webp.");
    auto metadata_error = [&](std::string_view cause) { return error_with("Erro ao ler metadata de '" + path + "'", cause); };
    // stat would stop at the first NUL: a path holding "a.png", a NUL and ".jpg" would pass the
    // format check as a jpg while stat looked at a.png.
    if (holds_nul(path))
        return metadata_error(NUL_IN_PATH_TEXT);
    struct stat info {};
    // This follows links, so the size is the target's, unlike in the listing. Folders and devices
    // are not refused here but later, by copy_image_file.
    if (::stat(path.c_str(), &info) != 0)
        return metadata_error(errno_text());
    if (static_cast<uint64_t>(info.st_size) > MAX_IMAGE_BYTES)
        return make_error(too_large_text(path));
    return {};
}

}

json to_json(const ImageInfo& image)
{
    json out = json::object();
    out["filename"] = image.filename;
    out["path"] = image.path;
    out["size"] = image.size;
    out["sort_ts"] = image.sort_ts;
    out["archived"] = image.archived;
    out["tag_ids"] = image.tag_ids;
    return out;
}

json to_json(const std::vector<ImageInfo>& images)
{
    json out = json::array();
    for (const auto& image : images)
        out.push_back(to_json(image));
    return out;
}

// The names in `images` were sanitized when the folder was read, but `changed` holds names as the
// database step returned them. They are sanitized here because the JSON library throws on invalid
// UTF-8 when it writes text out.
json to_json(const BatchResult& result)
{
    json out = json::object();
    out["images"] = to_json(result.images);
    json changed = json::array();
    for (const auto& name : result.changed)
        changed.push_back(util::unicode::sanitize_utf8(name));
    out["changed"] = std::move(changed);
    return out;
}

Result<std::vector<ImageInfo>> list_images_with(db::DbState& db, const fs::path& app_dir)
{
    auto folder = TRY(get_images_dir(app_dir));
    auto entries = TRY(read_folder(folder));
    // Loaded after the folder has been read, so the lock is held only for this query. A row with
    // no matching entry is left in the map and ignored: rows alone never make a picture appear.
    auto metadata = TRY(db.with_db([](db::sqlite::Connection& conn) { return db::gallery::load_metadata(conn); }));

    std::vector<ImageInfo> images;
    images.reserve(entries.size());
    for (auto& entry : entries) {
        // These defaults stand for a file with no row, such as one copied into the folder by hand:
        // sorted by modification time, not archived, no tags.
        ImageInfo image { std::move(entry.name), std::move(entry.path), entry.size, entry.mtime, false, {} };
        // The search uses image.filename because entry.name has just been moved from.
        if (auto found = metadata.find(image.filename); found != metadata.end()) {
            auto& meta = found->second;
            // With imported_at 1700000000 and a modification time of 1600000000 the picture sorts
            // at 1700000000; without imported_at it sorts at 1600000000.
            image.sort_ts = meta.imported_at.value_or(entry.mtime);
            image.archived = meta.archived;
            image.tag_ids = std::move(meta.tag_ids);
            metadata.erase(found);
        }
        images.push_back(std::move(image));
    }
    // std::sort does not keep the order of equal elements, so the name settles ties and the
    // listing is the same on each read. For example b at 200, a at 200 and c at 300 come out as c,
    // a, b.
    std::sort(images.begin(), images.end(), [](const ImageInfo& a, const ImageInfo& b) {
        if (a.sort_ts != b.sort_ts)
            return a.sort_ts > b.sort_ts;
        return a.filename < b.filename;
    });
    return images;
}

// Works in stages: check the sources, check the tags, copy to temporaries, rename, flush the
// folder, record the rows. Each failing stage up to the recording must remove exactly the files
// that exist at that point, under the names they have by then.
Result<std::vector<ImageInfo>> import_images_with(db::DbState& db, const fs::path& app_dir,
    const std::vector<std::string>& paths, const std::optional<std::vector<int64_t>>& tag_ids)
{
    auto folder = TRY(get_images_dir(app_dir));
    const std::vector<int64_t> tags = tag_ids.value_or(std::vector<int64_t>());
    for (const auto& path : paths)
        TRY_VOID(check_source(path));
    // An empty import is just a listing; its tag ids are not checked.
    if (paths.empty())
        return list_images_with(db, app_dir);
    // Done before the copies so that a bad tag id costs no disk work. The lock is released again
    // before the first file is read.
    TRY_VOID(db.with_db([&](db::sqlite::Connection& conn) { return db::gallery::validate_tag_ids(conn, tags); }));

    // Every copy is written under a temporary name, which the listing skips,
    // and flushed; only then do they take their names, one rename each. A
    // crash during the copies leaves only temporaries (removed at the next
    // start), never a partial picture in the gallery.
    std::vector<fs::path> temporaries;
    // Runs parallel to `temporaries` and `paths`: index i means the same picture in all three,
    // which the rename loop relies on.
    std::vector<std::string> names;
    for (const auto& path : paths) {
        // The temporary is in the destination's own folder, so the later rename stays a plain
        // change of name.
        fs::path temporary = temporary_path(folder, IMPORT_TEMPORARY);
        auto copied = copy_image_file(path, temporary, MAX_IMAGE_BYTES, CopySync::Flush);
        if (!copied) {
            // Only the earlier temporaries are listed here; copy_image_file has already dealt with
            // the one that failed.
            remove_files(temporaries);
            // Still possible after check_source, because the file may have grown since its size
            // was read.
            if (copied.error().kind == CopyFailure::TooLarge)
                return make_error(too_large_text(path));
            return error_with("Erro ao copiar imagem '" + path + "'", copied.error().message);
        }
        temporaries.push_back(std::move(temporary));
        names.push_back(util::new_uuid_v4() + "." + get_extension(path));
    }
    util::reach(util::CrashPoint::GalleryCopied);

    std::vector<fs::path> copies;
    for (size_t i = 0; i < temporaries.size(); ++i) {
        fs::path destination = folder / names[i];
        if (::rename(temporaries[i].c_str(), destination.c_str()) != 0) {
            // Built before the clean-up, whose unlink calls could overwrite errno.
            auto failure = error_with("Erro ao copiar imagem '" + paths[i] + "'", errno_text());
            remove_files(copies);
            // Starts at i, because the file whose rename failed still has its temporary name. With
            // five files and a failure at i = 2, copies 0 and 1 go by their final names and 2, 3
            // and 4 by their temporary ones.
            remove_files(std::vector<fs::path>(temporaries.begin() + static_cast<std::ptrdiff_t>(i), temporaries.end()));
            return failure;
        }
        copies.push_back(std::move(destination));
    }
    // One flush of the folder for all the new names, before the rows that
    // name them are committed: a power cut must not keep the rows and lose
    // the names (the next start would then remove the temporaries that hold
    // the pictures).
    if (auto synced = util::sync_folder(folder); !synced) {
        // By now every temporary has been renamed, so `copies` is the whole import.
        remove_files(copies);
        return error_with("Erro ao gravar diretório de imagens", std::strerror(synced.error()));
    }
    util::reach(util::CrashPoint::GalleryPublished);

    // The rows come last: a crash just before this leaves whole pictures without rows, which the
    // listing shows by modification time and without tags.
    auto recorded = db.with_db([&](db::sqlite::Connection& conn) { return db::gallery::record_import(conn, names, tags); });
    if (!recorded) {
        remove_files(copies);
        return make_error(recorded.error());
    }
    util::reach(util::CrashPoint::GalleryRecorded);
    return list_images_with(db, app_dir);
}

Result<std::vector<ImageInfo>> delete_image_with(db::DbState& db, const fs::path& app_dir, const std::string& filename)
{
    auto folder = TRY(get_images_dir(app_dir));
    auto resolved = resolve_image_file(folder, filename);
    // A missing file is accepted so that its leftover row can still be deleted. Other errors, such
    // as a name with a slash, stop here before the disk or the database is touched.
    if (!resolved && resolved.error() != IMAGE_NOT_FOUND_TEXT)
        return make_error(resolved.error());
    // The folder's own entry goes, not the canonical path: deleting a link must
    // never delete what it points to. A link whose target is gone goes the same
    // way, or it would stay listed with no means to remove it.
    fs::path entry = folder / filename;
    struct stat info {};
    // resolve_image_file follows links, so it reports a dangling link as not found; lstat sees the
    // link itself. A missing entry that is not such a link skips the unlink.
    bool present = resolved || (::lstat(entry.c_str(), &info) == 0 && S_ISLNK(info.st_mode));
    if (present && ::unlink(entry.c_str()) != 0)
        return error_with("Erro ao excluir imagem '" + filename + "'", errno_text());
    // Runs only once the entry is gone. If this step fails, the row left behind is ignored by the
    // listing, and deleting the same name again clears it.
    TRY_VOID(db.with_db([&](db::sqlite::Connection& conn) { return db::gallery::delete_image_meta(conn, filename); }));
    return list_images_with(db, app_dir);
}

Result<std::vector<ImageInfo>> set_image_tags_with(
    db::DbState& db, const fs::path& app_dir, const std::string& filename, const std::vector<int64_t>& tag_ids)
{
    auto folder = TRY(get_images_dir(app_dir));
    // Called for its check alone: tags are not set on a name that has no file in the folder.
    TRY(resolve_image_file(folder, filename));
    TRY_VOID(db.with_db([&](db::sqlite::Connection& conn) { return db::gallery::set_image_tags(conn, filename, tag_ids); }));
    return list_images_with(db, app_dir);
}

Result<BatchResult> add_tag_to_images_with(
    db::DbState& db, const fs::path& app_dir, const std::vector<std::string>& filenames, int64_t tag_id)
{
    // Capturing by reference is fine because run_batch calls the operation before it returns; it
    // must not be stored for later.
    return run_batch(db, app_dir, filenames,
        [&](db::sqlite::Connection& conn) { return db::gallery::add_tag_to_images(conn, filenames, tag_id); });
}

Result<BatchResult> remove_tag_from_images_with(
    db::DbState& db, const fs::path& app_dir, const std::vector<std::string>& filenames, int64_t tag_id)
{
    return run_batch(db, app_dir, filenames,
        [&](db::sqlite::Connection& conn) { return db::gallery::remove_tag_from_images(conn, filenames, tag_id); });
}

Result<BatchResult> set_images_archived_with(db::DbState& db, const fs::path& app_dir,
    const std::vector<std::string>& filenames, db::gallery::ArchiveAction action)
{
    return run_batch(db, app_dir, filenames,
        [&](db::sqlite::Connection& conn) { return db::gallery::set_images_archived(conn, filenames, action); });
}

// This and the tag commands below need no folder, so they return the database's answer rather than
// a fresh listing.
Result<std::vector<db::gallery::GalleryTag>> list_gallery_tags(db::DbState& db)
{
    return db.with_db([](db::sqlite::Connection& conn) { return db::gallery::list_tags(conn); });
}

Result<db::gallery::GalleryTag> create_gallery_tag(db::DbState& db, const std::string& name)
{
    return db.with_db([&](db::sqlite::Connection& conn) { return db::gallery::create_tag(conn, name); });
}

Result<db::gallery::GalleryTag> rename_gallery_tag(db::DbState& db, int64_t id, const std::string& name)
{
    return db.with_db([&](db::sqlite::Connection& conn) { return db::gallery::rename_tag(conn, id, name); });
}

VoidResult delete_gallery_tag(db::DbState& db, int64_t id)
{
    return db.with_db([&](db::sqlite::Connection& conn) { return db::gallery::delete_tag(conn, id); });
}

}
