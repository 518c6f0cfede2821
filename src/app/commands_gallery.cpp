/*
 * Adapts the image gallery, its tags and the two kinds of background picture to the command table.
 * Handlers decode arguments, then fetch the database, then the app directory, and stop at the
 * first failure, so the order of these steps decides which error a caller sees. The images
 * functions get both the database and the directory wherever a change concerns files as well as
 * rows. Tag listing, creation, renaming and deletion need the database alone.
 */
#include "app/app_context.hpp"
#include "app/commands.hpp"
#include "db/app_dir.hpp"
#include "db/db_state.hpp"
#include "db/settings.hpp"
#include "images/backgrounds.hpp"
#include "images/gallery.hpp"

namespace app {

namespace {

using db::gallery::ArchiveAction;

// Starts from an array so that a gallery without tags answers [] and not null.
json tags_json(const std::vector<db::gallery::GalleryTag>& tags)
{
    json out = json::array();
    for (const auto& tag : tags)
        out.push_back(db::gallery::to_json(tag));
    return out;
}

Result<json> cmd_save_projection_background(AppContext&, const Args& args)
{
    auto path = TRY(args.required<std::string>("path"));
    // The directory lookup goes in unwrapped, so a failed lookup is left to
    // save_projection_background; the inner TRY then unwraps the saved picture's result.
    return json(TRY(images::save_projection_background(path, db::get_app_dir())));
}

// The console's settings key for the clock's picture (web/src/slides/defaults.ts).
constexpr const char* CLOCK_BACKGROUND_SETTING = "clockBackground";

Result<json> cmd_save_clock_background(AppContext& ctx, const Args& args)
{
    auto path = TRY(args.required<std::string>("path"));
    // The picture the console's setting names stays until the setting moves
    // to the new one; without a readable setting every old one goes.
    std::optional<std::string> in_use;
    // A missing database is no error here, unlike in the other gallery commands: the picture is
    // still saved, just without a name to spare.
    if (auto database = ctx.database()) {
        auto stored = (*database)->with_db([](db::sqlite::Connection& conn) {
            return db::settings::get_setting(conn, CLOCK_BACKGROUND_SETTING);
        });
        // Three checks in order: the read succeeded, the key exists, and its text is not empty.
        // With "a.png" stored, `in_use` becomes "a.png"; with "" stored, or no such key, it stays
        // empty. Testing `*stored` before the read succeeded would access a result that has no
        // value.
        if (stored && *stored && !(*stored)->empty())
            in_use = **stored;
    }
    return json(TRY(images::save_clock_background(path, db::get_app_dir(), in_use)));
}

Result<json> cmd_delete_clock_background(AppContext&, const Args&)
{
    // The directory is unwrapped first, so without one the command fails before anything is
    // deleted.
    auto app_dir = TRY(db::get_app_dir());
    TRY_VOID(images::delete_clock_background_sync(app_dir));
    return json(nullptr);
}

Result<json> cmd_list_images(AppContext& ctx, const Args&)
{
    // Both the rows and the directory are needed to list images, so the lack of either fails the
    // whole call and no partial list is returned.
    auto database = TRY(ctx.database());
    auto app_dir = TRY(db::get_app_dir());
    return images::to_json(TRY(images::list_images_with(*database, app_dir)));
}

// Asynchronous: runs on the runtime's blocking pool, so the copies never hold
// up the main thread.
Result<json> cmd_import_images(AppContext& ctx, const Args& args)
{
    auto paths = TRY(args.required<std::vector<std::string>>("paths"));
    // An absent `tagIds` stays an empty optional, distinct from a list with no entries, and
    // import_images_with receives that difference.
    auto tag_ids = TRY(args.optional<std::vector<int64_t>>("tagIds"));
    auto database = TRY(ctx.database());
    auto app_dir = TRY(db::get_app_dir());
    return images::to_json(TRY(images::import_images_with(*database, app_dir, paths, tag_ids)));
}

Result<json> cmd_delete_image(AppContext& ctx, const Args& args)
{
    // With neither a filename nor a database, the caller hears about the filename, because
    // arguments are decoded first.
    auto filename = TRY(args.required<std::string>("filename"));
    auto database = TRY(ctx.database());
    auto app_dir = TRY(db::get_app_dir());
    return images::to_json(TRY(images::delete_image_with(*database, app_dir, filename)));
}

Result<json> cmd_set_images_archived(AppContext& ctx, const Args& args)
{
    auto filenames = TRY(args.required<std::vector<std::string>>("filenames"));
    auto archived = TRY(args.required<bool>("archived"));
    auto database = TRY(ctx.database());
    auto app_dir = TRY(db::get_app_dir());
    // The wire format's boolean becomes a named action: true gives Archive and false gives
    // Unarchive, so one command serves both directions.
    return images::to_json(TRY(images::set_images_archived_with(
        *database, app_dir, filenames, archived ? ArchiveAction::Archive : ArchiveAction::Unarchive)));
}

// One tag goes to many images in a single call; set_image_tags works the other way round, with one
// image and a list of tags.
Result<json> cmd_add_tag_to_images(AppContext& ctx, const Args& args)
{
    auto filenames = TRY(args.required<std::vector<std::string>>("filenames"));
    auto tag_id = TRY(args.required<int64_t>("tagId"));
    auto database = TRY(ctx.database());
    auto app_dir = TRY(db::get_app_dir());
    return images::to_json(TRY(images::add_tag_to_images_with(*database, app_dir, filenames, tag_id)));
}

Result<json> cmd_remove_tag_from_images(AppContext& ctx, const Args& args)
{
    auto filenames = TRY(args.required<std::vector<std::string>>("filenames"));
    auto tag_id = TRY(args.required<int64_t>("tagId"));
    auto database = TRY(ctx.database());
    auto app_dir = TRY(db::get_app_dir());
    return images::to_json(TRY(images::remove_tag_from_images_with(*database, app_dir, filenames, tag_id)));
}

Result<json> cmd_set_image_tags(AppContext& ctx, const Args& args)
{
    auto filename = TRY(args.required<std::string>("filename"));
    // The list is required here although import_images lets it be absent: a caller who means no
    // tags has to send [], so a forgotten field cannot pass for that.
    auto tag_ids = TRY(args.required<std::vector<int64_t>>("tagIds"));
    auto database = TRY(ctx.database());
    auto app_dir = TRY(db::get_app_dir());
    return images::to_json(TRY(images::set_image_tags_with(*database, app_dir, filename, tag_ids)));
}

Result<json> cmd_list_gallery_tags(AppContext& ctx, const Args&)
{
    auto database = TRY(ctx.database());
    return tags_json(TRY(images::list_gallery_tags(*database)));
}

Result<json> cmd_create_gallery_tag(AppContext& ctx, const Args& args)
{
    auto name = TRY(args.required<std::string>("name"));
    auto database = TRY(ctx.database());
    // Answers with the tag as create_gallery_tag returned it, which saves the page a second
    // request for the list.
    return db::gallery::to_json(TRY(images::create_gallery_tag(*database, name)));
}

Result<json> cmd_rename_gallery_tag(AppContext& ctx, const Args& args)
{
    // The tag is addressed by its id, since the name is the very thing being changed.
    auto id = TRY(args.required<int64_t>("id"));
    auto name = TRY(args.required<std::string>("name"));
    auto database = TRY(ctx.database());
    return db::gallery::to_json(TRY(images::rename_gallery_tag(*database, id, name)));
}

Result<json> cmd_delete_gallery_tag(AppContext& ctx, const Args& args)
{
    auto id = TRY(args.required<int64_t>("id"));
    auto database = TRY(ctx.database());
    // The outcome carries no data, so success is null and a failure reaches the caller as the
    // error.
    TRY_VOID(images::delete_gallery_tag(*database, id));
    return json(nullptr);
}

}

std::vector<CommandSpec> gallery_commands()
{
    using enum CommandMode;
    // Only import_images is Async, because it copies files. The other rows are Sync, so slow work
    // added to their handlers would hold up the thread that dispatches them.
    return {
        { "save_projection_background", Sync, cmd_save_projection_background },
        { "save_clock_background", Sync, cmd_save_clock_background },
        { "delete_clock_background", Sync, cmd_delete_clock_background },
        { "list_images", Sync, cmd_list_images },
        { "import_images", Async, cmd_import_images },
        { "delete_image", Sync, cmd_delete_image },
        { "set_images_archived", Sync, cmd_set_images_archived },
        { "add_tag_to_images", Sync, cmd_add_tag_to_images },
        { "remove_tag_from_images", Sync, cmd_remove_tag_from_images },
        { "set_image_tags", Sync, cmd_set_image_tags },
        { "list_gallery_tags", Sync, cmd_list_gallery_tags },
        { "create_gallery_tag", Sync, cmd_create_gallery_tag },
        { "rename_gallery_tag", Sync, cmd_rename_gallery_tag },
        { "delete_gallery_tag", Sync, cmd_delete_gallery_tag },
    };
}

}
