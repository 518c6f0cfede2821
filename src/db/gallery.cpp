/*
 * Keeps the gallery's tags, import and archive times and tag links in three SQLite tables. Small
 * helpers wrap the prepare, step, begin and commit calls so that SQLite's messages gain the db_err
 * prefix, and run_batch carries the operations that report which files changed. Writes over
 * several rows open a transaction, check inside it the tag identifiers they were given, and only
 * then write; leaving early through TRY skips the commit. Tag names pass through normalize_name,
 * whose key decides whether two names clash.
 */
#include "db/gallery.hpp"

#include "db/songs.hpp"
#include "util/unicode.hpp"

#include <chrono>
#include <functional>
#include <unordered_set>

namespace db::gallery {

namespace {

using sqlite::Statement;

Result<Statement> prepare(sqlite::Connection& conn, std::string_view sql)
{
    auto stmt = Statement::prepare(conn, sql);
    if (!stmt)
        return db_err(stmt.error());
    return std::move(*stmt);
}

// True means a row is ready to read, false that the statement has finished.
Result<bool> step(Statement& stmt)
{
    auto row = stmt.step();
    if (!row)
        return db_err(row.error());
    return *row;
}

// Runs a write and tells whether it changed a row.
Result<bool> run_write(sqlite::Connection& conn, Statement& stmt)
{
    // One step completes a write, since these statements return no rows. The change count must be
    // read before another write on the connection replaces it, and the reset lets a loop bind the
    // statement again.
    TRY(step(stmt));
    bool changed = conn.changes() > 0;
    stmt.reset();
    return changed;
}

Result<sqlite::Transaction> begin(sqlite::Connection& conn)
{
    // Deferred takes no database lock until the first statement inside the transaction needs one.
    auto tx = sqlite::Transaction::begin(conn, sqlite::BeginMode::Deferred);
    if (!tx)
        return db_err(tx.error());
    return std::move(*tx);
}

VoidResult commit(sqlite::Transaction& tx)
{
    if (auto done = tx.commit(); !done)
        return db_err(done.error());
    return {};
}

// A column that must hold an integer (or NULL where the schema allows it); a
// file edited by hand may hold anything.
Result<std::optional<int64_t>> read_int(const Statement& stmt, int column, bool nullable)
{
    int type = sqlite3_column_type(stmt.get(), column);
    // Only a nullable column can give an empty optional, which is why callers that pass false
    // dereference the result without a check.
    if (type == SQLITE_NULL && nullable)
        return std::optional<int64_t>();
    // The type is tested before reading because SQLite would otherwise convert silently, turning
    // the text "abc" into 0.
    if (type != SQLITE_INTEGER)
        return db_err("Invalid column type at index: " + std::to_string(column));
    return std::optional<int64_t>(stmt.int64(column));
}

Result<std::string> read_text(const Statement& stmt, int column)
{
    if (sqlite3_column_type(stmt.get(), column) != SQLITE_TEXT)
        return db_err("Invalid column type at index: " + std::to_string(column));
    return stmt.text(column);
}

// Reads by position, so every SELECT that feeds it must list id, name, created_at in that order.
Result<GalleryTag> read_tag(const Statement& stmt)
{
    GalleryTag tag;
    tag.id = *TRY(read_int(stmt, 0, false));
    tag.name = TRY(read_text(stmt, 1));
    tag.created_at = *TRY(read_int(stmt, 2, false));
    return tag;
}

template<class T>
std::vector<T> dedup_values(const std::vector<T>& values)
{
    std::unordered_set<T> seen;
    std::vector<T> kept;
    kept.reserve(values.size());
    for (const auto& value : values) {
        // insert() reports true only for a value not seen before, so 3, 1, 3, 2 gives 3, 1, 2.
        if (seen.insert(value).second)
            kept.push_back(value);
    }
    return kept;
}

// One statement per name inside one transaction, after an optional tag check;
// answers the names whose statement changed a row.
Result<std::vector<std::string>> run_batch(sqlite::Connection& conn, const std::vector<std::string>& filenames,
    std::optional<int64_t> tag_id, std::string_view sql, const std::function<void(Statement&, const std::string&)>& bind)
{
    auto tx = TRY(begin(conn));
    // The check shares the transaction with the writes, and a missing tag ends the batch before
    // any name is touched. It runs even when the list of names is empty.
    if (tag_id)
        TRY_VOID(validate_tag_ids(conn, { *tag_id }));
    auto stmt = TRY(prepare(conn, sql));
    std::vector<std::string> changed;
    // Without dedup a repeated name would run its statement twice. The second run usually changes
    // nothing, but the answer should not depend on that.
    for (const auto& name : dedup(filenames)) {
        bind(stmt, name);
        if (TRY(run_write(conn, stmt)))
            changed.push_back(name);
    }
    TRY_VOID(commit(tx));
    return changed;
}

}

nlohmann::ordered_json to_json(const GalleryTag& tag)
{
    nlohmann::ordered_json out = nlohmann::ordered_json::object();
    out["id"] = tag.id;
    // A name with broken UTF-8 would make the JSON library throw when the object is written out as
    // text.
    out["name"] = util::unicode::sanitize_utf8(tag.name);
    out["created_at"] = tag.created_at;
    return out;
}

std::unexpected<std::string> db_err(std::string_view message)
{
    return error_with("Erro no banco de dados", message);
}

int64_t unix_now()
{
    auto seconds = std::chrono::duration_cast<std::chrono::seconds>(
        std::chrono::system_clock::now().time_since_epoch()).count();
    // A clock set before 1970 gives a negative count, which is stored as 0.
    return seconds < 0 ? 0 : static_cast<int64_t>(seconds);
}

std::vector<std::string> dedup(const std::vector<std::string>& values)
{
    return dedup_values(values);
}

std::vector<int64_t> dedup(const std::vector<int64_t>& values)
{
    return dedup_values(values);
}

Result<NormalizedName> normalize_name(std::string_view name)
{
    std::string_view trimmed = util::unicode::trim_whitespace(name);
    if (trimmed.empty())
        return make_error(TAG_NAME_EMPTY_TEXT);
    size_t chars = 0;
    // Counts code points, not bytes: "Ação" takes 6 bytes but counts as 4. Exactly 30 passes and
    // 31 is refused.
    for (size_t pos = 0; pos < trimmed.size(); ++chars)
        util::unicode::next_code_point(trimmed, pos);
    if (chars > MAX_TAG_NAME_CHARS)
        return make_error("O nome da tag deve ter no máximo " + std::to_string(MAX_TAG_NAME_CHARS) + " caracteres");
    // Lower-casing must come first because fold_accents leaves capitals alone. " Páscoa " gives
    // the name "Páscoa" and the key "pascoa". Punctuation stays in the key, so "Natal!" and
    // "Natal" are different tags.
    return NormalizedName { std::string(trimmed), songs::fold_accents(util::unicode::to_lower(trimmed)) };
}

Result<std::vector<GalleryTag>> list_tags(sqlite::Connection& conn)
{
    auto stmt = TRY(prepare(conn, "SELECT id, name, created_at FROM gallery_tags ORDER BY id"));
    std::vector<GalleryTag> tags;
    while (TRY(step(stmt)))
        tags.push_back(TRY(read_tag(stmt)));
    return tags;
}

Result<GalleryTag> get_tag(sqlite::Connection& conn, int64_t id)
{
    auto stmt = TRY(prepare(conn, "SELECT id, name, created_at FROM gallery_tags WHERE id = ?1"));
    stmt.bind(1, id);
    if (!TRY(step(stmt)))
        return make_error(TAG_NOT_FOUND_TEXT);
    return read_tag(stmt);
}

Result<GalleryTag> create_tag(sqlite::Connection& conn, std::string_view name)
{
    auto normalized = TRY(normalize_name(name));
    // Looking first gives the readable error; the UNIQUE constraint on name_key would refuse the
    // row too, but with SQLite's own message.
    if (TRY(key_taken(conn, normalized.key, std::nullopt)))
        return make_error(TAG_EXISTS_TEXT);
    auto stmt = TRY(prepare(conn, "INSERT INTO gallery_tags (name, name_key, created_at) VALUES (?1, ?2, ?3)"));
    stmt.bind(1, normalized.name).bind(2, normalized.key).bind(3, unix_now());
    TRY(step(stmt));
    // The identifier is read before any other insert on this connection can replace it. Reading
    // the row back returns what was really stored.
    return get_tag(conn, conn.last_insert_rowid());
}

Result<GalleryTag> rename_tag(sqlite::Connection& conn, int64_t id, std::string_view name)
{
    auto normalized = TRY(normalize_name(name));
    // Called only for its error when the tag is missing: an UPDATE that matches no row would
    // otherwise count as success.
    TRY(get_tag(conn, id));
    // Passing id leaves the tag's own row out, so "Pascoa" can become "Páscoa" although both share
    // the key "pascoa".
    if (TRY(key_taken(conn, normalized.key, id)))
        return make_error(TAG_EXISTS_TEXT);
    auto stmt = TRY(prepare(conn, "UPDATE gallery_tags SET name = ?1, name_key = ?2 WHERE id = ?3"));
    stmt.bind(1, normalized.name).bind(2, normalized.key).bind(3, id);
    TRY(step(stmt));
    return get_tag(conn, id);
}

VoidResult delete_tag(sqlite::Connection& conn, int64_t id)
{
    auto tx = TRY(begin(conn));
    // Deleting an unknown identifier would succeed without effect, so this check is what turns it
    // into an error.
    TRY_VOID(validate_tag_ids(conn, { id }));
    // Links go before the tag, as no foreign key would clear them. Each statement is finalized at
    // the end of its turn, before the commit.
    for (const char* sql : { "DELETE FROM gallery_image_tags WHERE tag_id = ?1", "DELETE FROM gallery_tags WHERE id = ?1" }) {
        auto stmt = TRY(prepare(conn, sql));
        stmt.bind(1, id);
        TRY(step(stmt));
    }
    return commit(tx);
}

Result<bool> key_taken(sqlite::Connection& conn, std::string_view key, std::optional<int64_t> except_id)
{
    auto stmt = TRY(prepare(conn, "SELECT 1 FROM gallery_tags WHERE name_key = ?1 AND id != ?2"));
    // AUTOINCREMENT hands out identifiers from 1 up, so -1 excludes no row when there is no tag to
    // leave out.
    stmt.bind(1, key).bind(2, except_id.value_or(-1));
    return step(stmt);
}

VoidResult validate_tag_ids(sqlite::Connection& conn, const std::vector<int64_t>& ids)
{
    if (ids.empty())
        return {};
    auto stmt = TRY(prepare(conn, "SELECT 1 FROM gallery_tags WHERE id = ?1"));
    for (int64_t id : ids) {
        stmt.bind(1, id);
        bool exists = TRY(step(stmt));
        // Reset comes before the next bind, which SQLite refuses on a statement still standing on
        // a row.
        stmt.reset();
        if (!exists)
            return make_error(TAG_NOT_FOUND_TEXT);
    }
    return {};
}

Result<MetadataMap> load_metadata(sqlite::Connection& conn)
{
    MetadataMap map;
    auto images = TRY(prepare(conn, "SELECT filename, imported_at, archived_at FROM gallery_images"));
    while (TRY(step(images))) {
        auto name = TRY(read_text(images, 0));
        ImageMeta meta;
        meta.imported_at = TRY(read_int(images, 1, true));
        // Only the presence of an archive time matters here; the time itself is not passed on.
        meta.archived = TRY(read_int(images, 2, true)).has_value();
        map.insert_or_assign(std::move(name), std::move(meta));
    }
    // Ordering by tag_id is what keeps each tag_ids list ascending, since the loop simply appends.
    auto links = TRY(prepare(conn, "SELECT filename, tag_id FROM gallery_image_tags ORDER BY tag_id"));
    while (TRY(step(links))) {
        auto name = TRY(read_text(links, 0));
        int64_t tag_id = *TRY(read_int(links, 1, false));
        // A file may have links but no image row, for example after set_image_tags on a file never
        // imported. The lookup then creates an entry with no import time and archived false.
        map[std::move(name)].tag_ids.push_back(tag_id);
    }
    return map;
}

VoidResult record_import(
    sqlite::Connection& conn, const std::vector<std::string>& filenames, const std::vector<int64_t>& tag_ids)
{
    auto tags = dedup(tag_ids);
    auto tx = TRY(begin(conn));
    TRY_VOID(validate_tag_ids(conn, tags));
    // Read once, so that all files of one import carry the same time.
    int64_t now = unix_now();
    // The update names only imported_at, so importing a file again leaves archived_at as it was.
    auto upsert = TRY(prepare(conn,
        "INSERT INTO gallery_images (filename, imported_at) VALUES (?1, ?2)\n"
        "ON CONFLICT(filename) DO UPDATE SET imported_at = excluded.imported_at"));
    // A file imported again may already have the link, and OR IGNORE skips it instead of failing
    // on the primary key.
    auto link = TRY(prepare(conn, "INSERT OR IGNORE INTO gallery_image_tags (filename, tag_id) VALUES (?1, ?2)"));
    for (const auto& name : filenames) {
        upsert.bind(1, name).bind(2, now);
        TRY(run_write(conn, upsert));
        for (int64_t tag : tags) {
            link.bind(1, name).bind(2, tag);
            TRY(run_write(conn, link));
        }
    }
    return commit(tx);
}

VoidResult set_image_tags(sqlite::Connection& conn, std::string_view filename, const std::vector<int64_t>& tag_ids)
{
    auto tags = dedup(tag_ids);
    auto tx = TRY(begin(conn));
    TRY_VOID(validate_tag_ids(conn, tags));
    auto clear = TRY(prepare(conn, "DELETE FROM gallery_image_tags WHERE filename = ?1"));
    clear.bind(1, filename);
    TRY(run_write(conn, clear));
    // A plain INSERT is enough: the old links are gone and the tags hold no duplicates, so 5, 2, 5
    // writes two rows. An empty list just clears the file's tags.
    auto link = TRY(prepare(conn, "INSERT INTO gallery_image_tags (filename, tag_id) VALUES (?1, ?2)"));
    for (int64_t tag : tags) {
        link.bind(1, filename).bind(2, tag);
        TRY(run_write(conn, link));
    }
    return commit(tx);
}

Result<std::vector<std::string>> add_tag_to_images(
    sqlite::Connection& conn, const std::vector<std::string>& filenames, int64_t tag_id)
{
    // A link that already exists is ignored and changes no row, so that file is left out of the
    // answer.
    return run_batch(conn, filenames, tag_id,
        "INSERT OR IGNORE INTO gallery_image_tags (filename, tag_id) VALUES (?1, ?2)",
        [&](Statement& stmt, const std::string& name) { stmt.bind(1, name).bind(2, tag_id); });
}

Result<std::vector<std::string>> remove_tag_from_images(
    sqlite::Connection& conn, const std::vector<std::string>& filenames, int64_t tag_id)
{
    return run_batch(conn, filenames, tag_id, "DELETE FROM gallery_image_tags WHERE filename = ?1 AND tag_id = ?2",
        [&](Statement& stmt, const std::string& name) { stmt.bind(1, name).bind(2, tag_id); });
}

Result<std::vector<std::string>> set_images_archived(
    sqlite::Connection& conn, const std::vector<std::string>& filenames, ArchiveAction action)
{
    // The IS NOT NULL test keeps files that are not archived out of the answer, because their rows
    // are not changed.
    if (action == ArchiveAction::Unarchive) {
        return run_batch(conn, filenames, std::nullopt,
            "UPDATE gallery_images SET archived_at = NULL WHERE filename = ?1 AND archived_at IS NOT NULL",
            [](Statement& stmt, const std::string& name) { stmt.bind(1, name); });
    }
    int64_t now = unix_now();
    // A file without a row gets one with no import time. For a file already archived the WHERE
    // turns the update into nothing, so the first time stays and the name is not reported.
    return run_batch(conn, filenames, std::nullopt,
        "INSERT INTO gallery_images (filename, archived_at) VALUES (?1, ?2)\n"
        "ON CONFLICT(filename) DO UPDATE SET archived_at = excluded.archived_at\n"
        "WHERE gallery_images.archived_at IS NULL",
        [&](Statement& stmt, const std::string& name) { stmt.bind(1, name).bind(2, now); });
}

VoidResult delete_image_meta(sqlite::Connection& conn, std::string_view filename)
{
    auto tx = TRY(begin(conn));
    // Links go first and the image row second, inside one transaction, so a failure cannot leave
    // half of the metadata.
    for (const char* sql : { "DELETE FROM gallery_image_tags WHERE filename = ?1", "DELETE FROM gallery_images WHERE filename = ?1" }) {
        auto stmt = TRY(prepare(conn, sql));
        stmt.bind(1, filename);
        TRY(step(stmt));
    }
    return commit(tx);
}

}
