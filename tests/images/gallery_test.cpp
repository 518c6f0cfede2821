/*
 * Exercises the gallery commands against a temporary home, with an images folder on disk and a
 * migrated database behind one shared DbState. A test puts files or metadata rows in place, runs a
 * command, then compares the returned listing or error text with what is on disk and in the
 * tables. The listing joins both sides: the folder decides which names appear, and the tables add
 * tags, archive marks and import times. Tests of refused input also look for leftovers in the
 * folder or the tables. Error texts are mostly compared whole, so rewording a message means
 * changing it here too.
 */
#include "images/backgrounds.hpp"
#include "images/file_copy.hpp"
#include "images/gallery.hpp"
#include "images/image_files.hpp"
#include "images_fixture.hpp"
#include "shell/app_paths.hpp"
#include "shell/file_scheme.hpp"

#include <gtest/gtest.h>

#include <fcntl.h>
#include <functional>
#include <map>
#include <regex>
#include <sys/stat.h>
#include <unistd.h>

namespace {

namespace fs = std::filesystem;
using images::ImageInfo;
using Names = std::vector<std::string>;
using Ids = std::vector<int64_t>;

// The whole error a command returns once poison_for_tests() has run; it is compared for equality,
// so both halves of the text matter.
const std::string POISONED = "Erro ao acessar banco: poisoned lock: another task failed inside";

// Adds gallery shortcuts to the shared fixture. The commands get the same db and app_dir, so files
// written by put() and rows written through db meet in one listing.
struct Gallery : test::ImagesFixture {
    Result<std::vector<ImageInfo>> list() { return images::list_images_with(*db, app_dir); }

    // Leaving out tags passes nullopt, which imports without tags; an Ids value is passed on as
    // given, with its order and duplicates.
    Result<std::vector<ImageInfo>> import(const std::vector<fs::path>& paths, std::optional<Ids> tags = std::nullopt)
    {
        Names texts;
        for (const auto& path : paths)
            texts.push_back(path.string());
        return images::import_images_with(*db, app_dir, texts, tags);
    }

    // A failed listing is reported here and becomes an empty vector, so the caller goes on and its
    // own comparison fails too.
    std::vector<ImageInfo> listed()
    {
        auto listing = list();
        EXPECT_TRUE(listing) << listing.error();
        return listing ? *listing : std::vector<ImageInfo>();
    }

    // A file put into the images folder by hand, with its modification time.
    fs::path put(const std::string& name, int64_t mtime, const std::string& bytes = "x")
    {
        // The fixture creates only the data directory and the sources folder, so the first put()
        // has to create the images folder.
        fs::create_directories(images());
        fs::path path = images() / name;
        write(path, bytes);
        // The time is set last because writing the bytes would stamp the file with the current
        // time.
        set_mtime(path, mtime);
        return path;
    }

    // Returns void because ASSERT_EQ leaves the function with a plain return. AT_SYMLINK_NOFOLLOW
    // dates a link itself; without it, dating l.png in the order test would change IMG_1.JPG
    // instead.
    static void set_mtime(const fs::path& path, int64_t seconds)
    {
        // utimensat takes the access time first and the modification time second; both get the
        // same whole second.
        struct timespec times[2] = { { seconds, 0 }, { seconds, 0 } };
        ASSERT_EQ(::utimensat(AT_FDCWD, path.c_str(), times, AT_SYMLINK_NOFOLLOW), 0) << path;
    }
};

// Uses lstat, so a link gives the length of its target text and not the size of the file it points
// to.
uint64_t own_size(const fs::path& path)
{
    struct stat info {};
    // An EXPECT is used since the function returns a value; after a failure info is still zeroed
    // and the size comes out as 0.
    EXPECT_EQ(::lstat(path.c_str(), &info), 0) << path;
    return static_cast<uint64_t>(info.st_size);
}

// Keeps the order of the listing, so comparing the result checks the sorting as well as the set of
// names.
Names filenames(const std::vector<ImageInfo>& listing)
{
    Names names;
    for (const auto& image : listing)
        names.push_back(image.filename);
    return names;
}

// One import covers renaming, extension choice, tags, permissions, the import time and the JSON
// form, so the sources and tags below are picked to hit several rules at once.
TEST_F(Gallery, ImportCopiesEachSourceUnderANewNameWithItsTags)
{
    // These are the first two tags of a fresh database, which is why the JSON at the end of the
    // test can spell out the ids 1 and 2.
    int64_t jovens = tag("Jovens");
    int64_t coral = tag("Coral");
    auto foto = source("Foto.JPG", "JPEG bytes");
    auto webp = source("a.b.WebP", "WEBP bytes");
    auto dot = source(".png", "PNG bytes");
    ::chmod(foto.c_str(), 0640);
    // Read before the import, it is a lower bound: the sort time of each copy must be this second
    // or later.
    int64_t before = db::gallery::unix_now();

    // The same source is given twice and coral is repeated ahead of jovens; the listing must show
    // four files, each with the two ids once, jovens first.
    auto listing = import({ foto, webp, dot, foto }, Ids { coral, jovens, coral });
    ASSERT_TRUE(listing) << listing.error();
    ASSERT_EQ(listing->size(), 4u);

    // The name is a lowercase version 4 UUID: the third group starts with 4 and the fourth with 8,
    // 9, a or b. No png appears because the only PNG source is named ".png", which falls back to
    // jpg.
    const std::regex uuid_name("[0-9a-f]{8}-[0-9a-f]{4}-4[0-9a-f]{3}-[89ab][0-9a-f]{3}-[0-9a-f]{12}\\.(jpg|webp)");
    // New names cannot be predicted, so copies are counted by content and extension; both copies
    // of foto land on "JPEG bytes → jpg", giving 2.
    std::map<std::string, int> by_content;
    for (const auto& image : *listing) {
        SCOPED_TRACE(image.filename);
        EXPECT_TRUE(std::regex_match(image.filename, uuid_name));
        EXPECT_EQ(image.path, (images() / image.filename).string());
        std::string bytes = read(image.path);
        EXPECT_EQ(image.size, bytes.size());
        by_content[bytes + " → " + images::get_extension(image.filename)]++;
        EXPECT_EQ(image.tag_ids, (Ids { jovens, coral }));
        EXPECT_FALSE(image.archived);
        EXPECT_GE(image.sort_ts, before);
    }
    // The same source twice gives two files; ".png" has no extension of its own.
    EXPECT_EQ(by_content, (std::map<std::string, int> { { "JPEG bytes → jpg", 2 }, { "WEBP bytes → webp", 1 },
                              { "PNG bytes → jpg", 1 } }));
    struct stat info {};
    ASSERT_EQ(::stat((*listing)[0].path.c_str(), &info), 0);
    // Random names leave it open which copy comes first, and only the copies of foto have a source
    // whose mode was set to 0640 above.
    if (read((*listing)[0].path) == "JPEG bytes") {
        // The 07777 mask drops the file type bits that st_mode also carries.
        EXPECT_EQ(info.st_mode & 07777, 0640u) << "the copy keeps the source's permission bits";
    }
    EXPECT_EQ(read(foto), "JPEG bytes") << "the source is untouched";
    EXPECT_EQ(scalar("SELECT count(*) FROM gallery_images WHERE imported_at IS NOT NULL"), "4");

    const auto& first = (*listing)[0];
    EXPECT_EQ(images::to_json(first).dump(),
        "{\"filename\":\"" + first.filename + "\",\"path\":\"" + first.path + "\",\"size\":" + std::to_string(first.size)
            + ",\"sort_ts\":" + std::to_string(first.sort_ts) + ",\"archived\":false,\"tag_ids\":[1,2]}");
}

// The limit is inclusive: 20 × 1024 × 1024 = 20971520 bytes pass and one byte more is refused.
TEST_F(Gallery, TheSizeLimitIsTwentyMebibytes)
{
    auto exact = sized_source("exato.png", images::MAX_IMAGE_BYTES);
    auto over = sized_source("grande.png", images::MAX_IMAGE_BYTES + 1);
    // The acceptable file comes first, so the refusal of the second must also leave no copy of the
    // first.
    auto refused = import({ exact, over });
    ASSERT_FALSE(refused);
    EXPECT_EQ(refused.error(), "Imagem muito grande: '" + over.string() + "'. Máximo 20MB.");
    EXPECT_EQ(entries(images()), Names {});

    auto listing = import({ exact });
    ASSERT_TRUE(listing) << listing.error();
    ASSERT_EQ(listing->size(), 1u);
    EXPECT_EQ((*listing)[0].size, 20971520u);
}

// An import is all or nothing. Some sources are refused by the checks before copying and others
// only when their own copy starts, and both ways must end with no files and no rows.
TEST_F(Gallery, ABadSourceLeavesNothingBehind)
{
    int64_t t = tag("T");
    fs::create_directory(sources / "pasta.jpg");
    // A plain open of a FIFO for reading blocks until a writer appears, so a copy that opened it
    // that way would hang the test.
    ASSERT_EQ(::mkfifo((sources / "fila.jpg").c_str(), 0644), 0);
    // The link has an accepted extension, but its target never reaches an end of file; only the
    // check for a regular file stops the copy.
    fs::create_symlink("/dev/zero", sources / "zeros.png");
    auto good1 = source("um.jpg");
    auto good2 = source("dois.png");
    const std::string missing = (sources / "nada.jpg").string();
    // The length 5 is needed because a constructor without it would stop at the leading zero byte.
    // The result ends in .jpg, and cut at that byte it would name um.jpg, which exists.
    const std::string nul_path = (sources / "um.jpg").string() + std::string("\0.jpg", 5);
    const std::string not_regular = "o caminho não é um arquivo comum";

    // bad is text and not a path, so it reaches the command exactly as written; error is the
    // complete message.
    struct Case {
        const char* label;
        std::string bad;
        Ids tags;
        std::string error;
    };
    const Case cases[] = {
        // Every path is checked before the tags: the missing tag is not reported.
        { "a GIF", (sources / "anim.gif").string(), { 99 }, "Formato não suportado: " + (sources / "anim.gif").string() + ". Use jpg, png ou webp." },
        { "an empty path", "", { t }, "Formato não suportado: . Use jpg, png ou webp." },
        { "two dots", "..", { t }, "Formato não suportado: ... Use jpg, png ou webp." },
        { "a slash", "/", { t }, "Formato não suportado: /. Use jpg, png ou webp." },
        { "a backslash", "\\", { t }, "Formato não suportado: \\. Use jpg, png ou webp." },
        { "a missing file", missing, { t }, "Erro ao ler metadata de '" + missing + "': No such file or directory" },
        { "U+0000 inside", nul_path, { t }, "Erro ao ler metadata de '" + nul_path + "': o caminho contém o caractere nulo (U+0000)" },
        { "a missing tag", good1.string(), { t, 99 }, "Tag não encontrada" },
        // These pass the checks and fail at their copy, after two good copies.
        { "a directory", (sources / "pasta.jpg").string(), { t }, "Erro ao copiar imagem '" + (sources / "pasta.jpg").string() + "': " + not_regular },
        { "a FIFO (opening it never waits)", (sources / "fila.jpg").string(), { t }, "Erro ao copiar imagem '" + (sources / "fila.jpg").string() + "': " + not_regular },
        { "a device behind a link", (sources / "zeros.png").string(), { t }, "Erro ao copiar imagem '" + (sources / "zeros.png").string() + "': " + not_regular },
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.label);
        // The bad path sits in the middle: two good files before it may already be copied and must
        // be removed, and two after it must not be imported.
        Names paths { good1.string(), good2.string(), c.bad, good1.string(), good2.string() };
        auto result = images::import_images_with(*db, app_dir, paths, c.tags);
        ASSERT_FALSE(result);
        EXPECT_EQ(result.error(), c.error);
        EXPECT_EQ(entries(images()), Names {});
        // metadata_rows() joins the image rows and the tag rows with " | ", so this text means
        // both tables are empty.
        EXPECT_EQ(metadata_rows(), " | ");
    }
    // The five are um.jpg, dois.png, the folder, the FIFO and the link; anim.gif and nada.jpg are
    // only named, never created.
    EXPECT_EQ(entries(sources).size(), 5u) << "the sources are untouched";
}

// Covers the last step of an import: when the database refuses the rows, files already copied have
// to be taken away again.
TEST_F(Gallery, CopiesWhoseRecordFailsAreRemoved)
{
    int64_t t = tag("T");
    auto one = source("um.jpg");
    auto two = source("dois.png");
    // The record is refused after both copies were made, as a full disk would refuse it.
    ASSERT_TRUE(db->with_db([](db::sqlite::Connection& conn) {
        // A TEMP trigger belongs to the connection that creates it, so it works here because the
        // import goes through the same DbState. RAISE(ABORT) makes the insert fail with the given
        // text.
        return conn.exec("CREATE TEMP TRIGGER refuse BEFORE INSERT ON gallery_images BEGIN SELECT RAISE(ABORT, 'database or disk is full'); END");
    }));
    auto result = import({ one, two }, Ids { t });
    ASSERT_FALSE(result);
    // Only a part of the message is looked for, since the database text may be wrapped in more
    // words.
    EXPECT_NE(result.error().find("database or disk is full"), std::string::npos) << result.error();
    EXPECT_EQ(entries(images()), Names {}) << "no copy stays behind without its record";
    EXPECT_EQ(metadata_rows(), " | ");
    EXPECT_EQ(entries(sources).size(), 2u) << "the sources are untouched";
}

// With no paths the command acts as a plain listing: tag 99 does not exist, yet it raises no
// error, and the file already in the folder is returned.
TEST_F(Gallery, AnEmptyImportChecksNoTagAndWritesNothing)
{
    put("antiga.png", 1000);
    auto listing = images::import_images_with(*db, app_dir, {}, Ids { 99 });
    ASSERT_TRUE(listing) << listing.error();
    EXPECT_EQ(filenames(*listing), Names { "antiga.png" });
    EXPECT_EQ(metadata_rows(), " | ");
}

TEST_F(Gallery, TheCopiedSizeIsCheckedNotTheStatedOne)
{
    // A proc file states size 0 and yields more: the limit applies to the bytes read.
    auto dest = sources / "copia.png";
    // The limit is 16 bytes, far less than the memory map of a running process. The partial copy
    // must be gone afterwards, as the next call writes to the same destination.
    auto copied = images::copy_image_file("/proc/self/maps", dest, 16);
    ASSERT_FALSE(copied);
    EXPECT_EQ(copied.error().kind, images::CopyFailure::TooLarge);
    EXPECT_FALSE(fs::exists(dest));
    // Without a limit the same source is copied whole, and the returned byte count proves that it
    // does exceed 16.
    auto whole = images::copy_image_file("/proc/self/maps", dest, std::nullopt);
    ASSERT_TRUE(whole);
    EXPECT_GT(*whole, 16u);
}

// Entries sort by time, newest first, and equal times by the bytes of the name, where capitals
// come before small letters. The unlisted names get the newest time, 5000, so a filter that let
// one through would put it at the top.
TEST_F(Gallery, ListingFiltersAndOrder)
{
    put("IMG_1.JPG", 3000, "12345");
    put("notes.txt", 5000);
    put("README", 5000);
    put(".jpg", 5000);
    put("B.png", 2000);
    put("a.png", 2000);
    put("b.webp", 2000);
    put("antigo.jpeg", -100);
    // A lone 0xff byte is not valid UTF-8; the listing shows U+FFFD in its place.
    put(std::string("\xff") + ".png", 1500);
    // Folders and links are listed by their names like files, so each gets its own time to fix its
    // place in the order.
    fs::create_directory(images() / "old.png");
    set_mtime(images() / "old.png", 1000);
    fs::create_symlink("IMG_1.JPG", images() / "l.png");
    set_mtime(images() / "l.png", 500);

    auto listing = listed();
    // Traced by time: 3000, then three entries at 2000 as B, a, b, then 1500, 1000, 500, and last
    // the one from before 1970, counted as 0.
    EXPECT_EQ(filenames(listing),
        (Names { "IMG_1.JPG", "B.png", "a.png", "b.webp", "\xef\xbf\xbd.png", "old.png", "l.png", "antigo.jpeg" }));
    // Looking up a missing name yields a default ImageInfo, so a lost entry shows up as a wrong
    // value and not as a crash.
    std::map<std::string, ImageInfo> by_name;
    for (const auto& image : listing)
        by_name[image.filename] = image;
    EXPECT_EQ(by_name["IMG_1.JPG"].size, 5u);
    EXPECT_EQ(by_name["IMG_1.JPG"].sort_ts, 3000);
    // The nine bytes are the link's target text, "IMG_1.JPG"; the file it points to has 5.
    EXPECT_EQ(by_name["l.png"].size, 9u) << "a link's own size";
    EXPECT_EQ(by_name["old.png"].size, own_size(images() / "old.png")) << "a folder's own size";
    EXPECT_EQ(by_name["antigo.jpeg"].sort_ts, 0) << "before 1970";
    // The path carries the replacement character too, so it is not the byte sequence on disk.
    EXPECT_EQ(by_name["\xef\xbf\xbd.png"].path, (images() / "\xef\xbf\xbd.png").string());
}

// Metadata is tied to the file name alone. b.png is older on disk (1000 against 2000) but its
// import time of 9000 puts it first, while gone.png has a row and no file and stays out of the
// listing.
TEST_F(Gallery, MetadataFollowsTheNameAndImportTimeWins)
{
    int64_t t = tag("T");
    put("a.png", 2000);
    put("b.png", 1000);
    ASSERT_TRUE(db->with_db([&](db::sqlite::Connection& conn) -> VoidResult {
        TRY_VOID(conn.exec("INSERT INTO gallery_images (filename, imported_at, archived_at) VALUES "
                           "('b.png', 9000, 50), ('gone.png', 8000, NULL)"));
        return db::gallery::set_image_tags(conn, "b.png", { t });
    }));
    auto listing = listed();
    ASSERT_EQ(filenames(listing), (Names { "b.png", "a.png" }));
    EXPECT_EQ(listing[0].sort_ts, 9000);
    EXPECT_TRUE(listing[0].archived);
    EXPECT_EQ(listing[0].tag_ids, Ids { t });

    // Removed by hand: not listed; put back: its old tags and mark return.
    fs::rename(images() / "b.png", sources / "b.png");
    EXPECT_EQ(filenames(listed()), Names { "a.png" });
    fs::rename(sources / "b.png", images() / "b.png");
    listing = listed();
    EXPECT_EQ(listing[0].filename, "b.png");
    EXPECT_TRUE(listing[0].archived);
    EXPECT_EQ(listing[0].tag_ids, Ids { t });
}

TEST_F(Gallery, AFileWhereTheFolderShouldBe)
{
    // Nothing has created the images folder yet, so this makes a regular file with its name; the
    // commands must report it and leave it alone.
    write(images(), "não sou pasta");
    EXPECT_EQ(list().error(), "Erro ao ler diretório de imagens: Not a directory");
    EXPECT_EQ(read(images()), "não sou pasta");
    EXPECT_EQ(images::delete_image_with(*db, app_dir, "a.png").error(), "Erro ao ler diretório de imagens: Not a directory");
}

// Runs each command that takes names against the same bad names. The files never change, so the
// rows and the folder can be compared with one starting state after each call.
TEST_F(Gallery, NamesFromThePagesAreChecked)
{
    int64_t t = tag("T");
    put("a.png", 1000);
    // The folder and the link have accepted names and appear in listings, so refusing them depends
    // on what the entry is or where it leads, not on its spelling.
    fs::create_directory(images() / "old.png");
    write(sources / "secreto.png", "fora da galeria");
    fs::create_symlink(sources / "secreto.png", images() / "fora.png");
    const std::string before = metadata_rows();

    struct Case {
        std::string name;
        std::string error;
    };
    // The spelling is judged before existence: x..jpg is not in the folder, yet it is reported as
    // invalid and not as missing. The explicit length 10 keeps the zero byte and the .jpg after
    // it.
    const Case cases[] = {
        { "", "Nome de arquivo inválido" },
        { "..", "Nome de arquivo inválido" },
        { "x..jpg", "Nome de arquivo inválido" },
        { "sub/a.png", "Nome de arquivo inválido" },
        { "..\\a.png", "Nome de arquivo inválido" },
        { "a\\b.png", "Nome de arquivo inválido" },
        { std::string("a.png\0.jpg", 10), "Nome de arquivo inválido" },
        { "old.png", "Nome de arquivo inválido" },
        { "fora.png", "Nome de arquivo inválido" },
        { "nada.png", "Imagem não encontrada" },
    };
    using Command = std::function<std::string(const std::string&)>;
    // Generic because the commands return different result types; "<ok>" matches no expected
    // error, so an unexpected success fails the comparison.
    auto error_of = [](const auto& result) { return result ? std::string("<ok>") : result.error(); };
    // Tag t exists, so an error can only come from the name. Where a.png goes first in a batch,
    // the refusal of the second name must leave it unchanged as well.
    const std::pair<const char*, Command> commands[] = {
        { "delete_image", [&](const std::string& n) { return error_of(images::delete_image_with(*db, app_dir, n)); } },
        { "set_image_tags", [&](const std::string& n) { return error_of(images::set_image_tags_with(*db, app_dir, n, { t })); } },
        { "add_tag_to_images", [&](const std::string& n) { return error_of(images::add_tag_to_images_with(*db, app_dir, { "a.png", n }, t)); } },
        { "remove_tag_from_images", [&](const std::string& n) { return error_of(images::remove_tag_from_images_with(*db, app_dir, { n }, t)); } },
        { "set_images_archived", [&](const std::string& n) {
             return error_of(images::set_images_archived_with(*db, app_dir, { "a.png", n }, db::gallery::ArchiveAction::Archive));
         } },
    };
    for (const auto& [command, run] : commands) {
        for (const auto& c : cases) {
            if (std::string(command) == "delete_image" && c.name == "nada.png")
                continue; // a name already gone only loses its metadata
            SCOPED_TRACE(std::string(command) + " " + c.name);
            EXPECT_EQ(run(c.name), c.error);
            EXPECT_EQ(metadata_rows(), before);
            EXPECT_EQ(entries(images()), (Names { "a.png", "fora.png", "old.png" }));
        }
    }
    // The link's target outside the gallery must survive, above all the deletion attempts.
    EXPECT_EQ(read(sources / "secreto.png"), "fora da galeria");
}

// Deletion acts on the directory entry itself, so links, links without a target and names without
// a file each have their own outcome.
TEST_F(Gallery, DeletingRemovesTheEntryNeverALinksTarget)
{
    int64_t t = tag("T");
    put("alvo.png", 2000, "alvo");
    fs::create_symlink("alvo.png", images() / "atalho.png");
    fs::create_symlink("sumiu.png", images() / "quebrado.png");
    ASSERT_TRUE(images::add_tag_to_images_with(*db, app_dir, { "alvo.png", "atalho.png" }, t));

    auto listing = images::delete_image_with(*db, app_dir, "atalho.png");
    ASSERT_TRUE(listing) << listing.error();
    EXPECT_EQ(read(images() / "alvo.png"), "alvo");
    EXPECT_EQ(entries(images()), (Names { "alvo.png", "quebrado.png" }));
    // Tagging alone creates no row in gallery_images, hence the empty left side; on the right only
    // alvo.png with tag 1 is left, as the tag of atalho.png went with the link.
    EXPECT_EQ(metadata_rows(), " | alvo.png:1");

    // A link whose target is gone is listed, so deleting must remove it.
    listing = images::delete_image_with(*db, app_dir, "quebrado.png");
    ASSERT_TRUE(listing) << listing.error();
    EXPECT_EQ(filenames(*listing), Names { "alvo.png" });

    // A name already gone: only its metadata goes.
    ASSERT_TRUE(db->with_db([&](db::sqlite::Connection& conn) {
        return conn.exec("INSERT INTO gallery_images (filename, imported_at) VALUES ('fantasma.png', 1)");
    }));
    ASSERT_TRUE(images::delete_image_with(*db, app_dir, "fantasma.png"));
    EXPECT_EQ(scalar("SELECT count(*) FROM gallery_images WHERE filename = 'fantasma.png'"), "0");

    listing = images::delete_image_with(*db, app_dir, "alvo.png");
    ASSERT_TRUE(listing) << listing.error();
    EXPECT_TRUE(listing->empty());
    EXPECT_EQ(entries(images()), Names {});
    EXPECT_EQ(metadata_rows(), " | ");
}

// Batch commands return the full listing plus the names they really changed. The steps build on
// each other: a.png and b.png both carry the tag before the failing batches run.
TEST_F(Gallery, TagsAndArchiveMarksOfSeveralImages)
{
    int64_t t = tag("T");
    put("a.png", 2000);
    put("b.png", 1000);

    // A name given twice counts once in changed.
    auto added = images::add_tag_to_images_with(*db, app_dir, { "a.png", "a.png" }, t);
    ASSERT_TRUE(added) << added.error();
    EXPECT_EQ(added->changed, Names { "a.png" });
    EXPECT_EQ(images::to_json(*added).dump(),
        "{\"images\":[{\"filename\":\"a.png\",\"path\":\"" + (images() / "a.png").string()
            + "\",\"size\":1,\"sort_ts\":2000,\"archived\":false,\"tag_ids\":[1]},{\"filename\":\"b.png\",\"path\":\""
            + (images() / "b.png").string() + "\",\"size\":1,\"sort_ts\":1000,\"archived\":false,\"tag_ids\":[]}],"
            "\"changed\":[\"a.png\"]}");

    // a.png already has the tag, so only b.png counts as changed.
    added = images::add_tag_to_images_with(*db, app_dir, { "b.png", "a.png" }, t);
    ASSERT_TRUE(added);
    EXPECT_EQ(added->changed, Names { "b.png" });

    // One missing name fails the whole batch before anything changes.
    const std::string before = metadata_rows();
    // a.png does have the tag and is not archived, so if either batch were applied in part, the
    // comparison of rows below would show it.
    EXPECT_EQ(images::remove_tag_from_images_with(*db, app_dir, { "a.png", "missing.png" }, t).error(), "Imagem não encontrada");
    EXPECT_EQ(images::set_images_archived_with(*db, app_dir, { "a.png", "missing.png" }, db::gallery::ArchiveAction::Archive).error(),
        "Imagem não encontrada");
    EXPECT_EQ(metadata_rows(), before);

    // An empty batch checks no name but still checks the tag.
    auto empty = images::remove_tag_from_images_with(*db, app_dir, {}, t);
    ASSERT_TRUE(empty);
    EXPECT_TRUE(empty->changed.empty());
    EXPECT_EQ(empty->images.size(), 2u);
    EXPECT_EQ(images::add_tag_to_images_with(*db, app_dir, {}, 99).error(), "Tag não encontrada");

    auto archived = images::set_images_archived_with(*db, app_dir, { "b.png" }, db::gallery::ArchiveAction::Archive);
    ASSERT_TRUE(archived);
    EXPECT_EQ(archived->changed, Names { "b.png" });
    // Index 1 is b.png: its time of 1000 sorts after the 2000 of a.png.
    EXPECT_TRUE(archived->images[1].archived);
    EXPECT_EQ(archived->images[1].sort_ts, 1000) << "archiving stamps no import time";

    // The given set replaces the old one, so an empty set removes the tag a.png had.
    auto tags = images::set_image_tags_with(*db, app_dir, "a.png", {});
    ASSERT_TRUE(tags) << tags.error();
    EXPECT_TRUE((*tags)[0].tag_ids.empty());
    EXPECT_EQ(images::set_image_tags_with(*db, app_dir, "a.png", { t, 99 }).error(), "Tag não encontrada");
}

// Shows how far each command gets before it needs the database: an import stops before copying,
// while a deletion has already removed the file.
TEST_F(Gallery, APoisonedLockStopsEveryCommandAtItsDatabaseStep)
{
    int64_t t = tag("T");
    put("a.png", 1000);
    auto source_file = source("nova.png");
    // The tag has to be created before this, since tag() itself needs the lock.
    db->poison_for_tests();

    EXPECT_EQ(list().error(), POISONED);
    EXPECT_EQ(import({ source_file }).error(), POISONED);
    EXPECT_EQ(entries(images()), Names { "a.png" }) << "the import copied nothing";
    EXPECT_EQ(images::set_image_tags_with(*db, app_dir, "a.png", { t }).error(), POISONED);
    EXPECT_EQ(images::add_tag_to_images_with(*db, app_dir, { "a.png" }, t).error(), POISONED);
    EXPECT_EQ(images::list_gallery_tags(*db).error(), POISONED);
    EXPECT_EQ(images::create_gallery_tag(*db, "Nova").error(), POISONED);
    EXPECT_EQ(images::rename_gallery_tag(*db, t, "Nova").error(), POISONED);
    EXPECT_EQ(images::delete_gallery_tag(*db, t).error(), POISONED);
    // Deletion goes last because it removes a.png, which the tag commands above name.
    EXPECT_EQ(images::delete_image_with(*db, app_dir, "a.png").error(), POISONED);
    EXPECT_EQ(entries(images()), Names {}) << "the deletion removed the file before it reached the lock";
}

TEST_F(Gallery, CleanUpFailuresAreLoggedAndTheWalkGoesOn)
{
    auto kept = source("fica.png");
    auto removed = source("sai.png");
    testing::internal::CaptureStderr();
    // The missing file comes first, so the removal of the second shows that a failure does not end
    // the loop. Its quote mark must appear escaped in the log line.
    images::remove_files({ sources / "nunca\"existiu.png", removed });
    EXPECT_EQ(testing::internal::GetCapturedStderr(),
        "[images] Falha ao remover arquivo copiado \"" + (sources / "nunca\\\"existiu.png").string()
            + "\": No such file or directory\n");
    EXPECT_FALSE(fs::exists(removed));
    EXPECT_TRUE(fs::exists(kept));
}

// Ties the commands that produce paths to the file scheme that serves them: a path returned to a
// page is of no use if the scheme refuses it.
TEST_F(Gallery, ThePagesMayReadEveryPathTheCommandsReturn)
{
    auto png = source("foto.png", "\x89PNG\r\n\x1a\nimagem");
    auto listing = import({ png });
    ASSERT_TRUE(listing) << listing.error();
    auto clock = images::save_clock_background(png.string(), app_dir);
    ASSERT_TRUE(clock) << clock.error();
    auto background = images::save_projection_background(png.string(), app_dir);
    ASSERT_TRUE(background) << background.error();

    // Must come from the same home as app_dir, as the scheme decides by these paths what a page
    // may read.
    auto paths = shell::AppPaths::from_home(home.path());
    for (const auto& path : { (*listing)[0].path, *clock, *background }) {
        // Three paths and two windows make six reads, each of which has to return the source bytes
        // unchanged.
        for (const char* window : { "main", "projection" }) {
            SCOPED_TRACE(path + " from " + window);
            auto bytes = shell::file_scheme::read_file_for_page(path, window, shell::permissions::Origin::Local, paths);
            ASSERT_TRUE(bytes) << bytes.error();
            EXPECT_EQ(*bytes, "\x89PNG\r\n\x1a\nimagem");
        }
    }
}

// Needs no fixture, since the three functions judge the text of a name and no file exists here.
TEST(ImageNames, ExtensionsAndAcceptedNames)
{
    // valid is about a path offered for import, listed about a bare name found in the images
    // folder; the two differ for ".png".
    struct Case {
        const char* path;
        const char* extension;
        bool valid;
        bool listed;
    };
    // README and png get the fallback extension jpg and are still not valid, so a jpg from
    // get_extension does not prove that a path is acceptable. Only the last extension counts:
    // foto.jpg.txt is txt.
    const Case cases[] = {
        { "Foto.JPG", "jpg", true, true },
        { "/x/a.b.WebP", "webp", true, true },
        { "/x/.png", "jpg", true, false },
        { "foto.jpeg", "jpeg", true, true },
        { "foto.jpg.txt", "txt", false, false },
        { "README", "jpg", false, false },
        { "ÁRVORE.PNG", "png", true, true },
        { "x.gif", "gif", false, false },
        { "png", "jpg", false, false },
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.path);
        EXPECT_EQ(images::get_extension(c.path), c.extension);
        EXPECT_EQ(images::is_valid_image(c.path), c.valid);
        // is_listed_name expects a name without its folder, so /x/.png is passed as .png.
        EXPECT_EQ(images::is_listed_name(fs::path(c.path).filename().string()), c.listed);
    }
}

}
