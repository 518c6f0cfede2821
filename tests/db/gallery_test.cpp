/*
 * Tests the gallery's tags, image rows and the links between them against a real SQLite file. Most
 * tests change the data through the gallery functions and then read the tables back as one compact
 * line, so a stray or missing row shows up at once. Ids are given out from 1 in a fresh database,
 * and the expected strings rely on that: the first tag a test creates is 1 and the second is 2.
 * Where state can't be reached through the gallery functions, raw SQL sets it up, including
 * triggers that make a write fail halfway.
 */
#include "db/gallery.hpp"
#include "db_fixture.hpp"

#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

namespace {

namespace gallery = db::gallery;
using Names = std::vector<std::string>;
using Ids = std::vector<int64_t>;

struct GalleryDb : test::DbFixture {
    // Returns 0 if the tag could not be created; the failure is recorded and the test goes on.
    int64_t tag(const std::string& name)
    {
        auto created = gallery::create_tag(conn, name);
        EXPECT_TRUE(created) << name << ": " << created.error();
        return created ? created->id : 0;
    }

    // Every link as "file:tag", ordered.
    std::string links()
    {
        // The subquery sorts before group_concat joins, which keeps the text stable. With no links
        // the aggregate still gives one row, holding NULL, and that reads as "".
        return query_text("SELECT group_concat(filename || ':' || tag_id, ' ') FROM "
                          "(SELECT filename, tag_id FROM gallery_image_tags ORDER BY filename, tag_id)");
    }

    // Every image row as "file:imported:archived" with "-" for NULL, "t" for a time.
    std::string image_rows()
    {
        // Times change from run to run, so they are reduced to present or absent. A file that has
        // links but no image row does not appear here.
        return query_text("SELECT group_concat(filename || ':' || iif(imported_at IS NULL, '-', 't') || ':' || "
                          "iif(archived_at IS NULL, '-', 't'), ' ') FROM (SELECT * FROM gallery_images ORDER BY filename)");
    }
};

std::string repeat(const std::string& piece, int times)
{
    std::string out;
    for (int i = 0; i < times; ++i)
        out += piece;
    return out;
}

TEST(TagNames, NormalisationAndLimits)
{
    const std::string too_long = "O nome da tag deve ter no máximo 30 caracteres";
    struct Case {
        const char* label;
        std::string input;
        std::string name;  // empty: refused
        // The folded key for an accepted name, or the error text when name is empty.
        std::string key_or_error;
    };
    // The limit counts code points, not bytes or visible letters: 30 times U+1F64F is 120 bytes
    // and passes, while 16 letters with a combining tilde are 32 code points and fail.
    const Case cases[] = {
        { "surrounding spaces", " Jovens ", "Jovens", "jovens" },
        { "tabs, line breaks, no-break and ideographic spaces", "\t\nJovens\u00a0\u3000", "Jovens", "jovens" },
        { "inner spaces kept", "Grupo  de Louvor", "Grupo  de Louvor", "grupo  de louvor" },
        { "accents and case folded in the key only", "AÇÃO Social", "AÇÃO Social", "acao social" },
        { "every folded letter", "àáâãäçèéêëìíîïñòóôõöùúûü", "àáâãäçèéêëìíîïñòóôõöùúûü", "aaaaaceeeeiiiinooooouuuu" },
        // fold_accent knows precomposed letters only: a decomposed name keeps
        // its combining marks in the key (the console composes names first).
        { "decomposed accents keep their marks", "Ac\u0327a\u0303o", "Ac\u0327a\u0303o", "ac\u0327a\u0303o" },
        { "30 accented letters (60 bytes)", repeat("ã", 30), repeat("ã", 30), repeat("a", 30) },
        { "30 astral characters", repeat("\U0001F64F", 30), repeat("\U0001F64F", 30), repeat("\U0001F64F", 30) },
        { "31 letters", repeat("a", 31), "", too_long },
        { "15 decomposed letters are 30 scalars", repeat("a\u0303", 15), repeat("a\u0303", 15), repeat("a\u0303", 15) },
        { "16 decomposed letters are 32 scalars", repeat("a\u0303", 16), "", too_long },
        { "31 with the limit counted after trimming", "  " + repeat("b", 30) + "  ", repeat("b", 30), repeat("b", 30) },
        { "empty", "", "", "O nome da tag não pode ser vazio" },
        { "only white space", " \t\r\n\u00a0\u2003\u3000", "", "O nome da tag não pode ser vazio" },
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.label);
        auto normalized = gallery::normalize_name(c.input);
        if (c.name.empty()) {
            // Fatal, so that error() is not read from a result that holds a value.
            ASSERT_FALSE(normalized);
            EXPECT_EQ(normalized.error(), c.key_or_error);
        } else {
            ASSERT_TRUE(normalized) << normalized.error();
            EXPECT_EQ(normalized->name, c.name);
            EXPECT_EQ(normalized->key, c.key_or_error);
        }
    }
}

TEST_F(GalleryDb, CreateAndRenameRefuseTakenKeys)
{
    // Taken before the tag is made; with a second reading afterwards it brackets created_at, so
    // the test needs no fixed clock.
    int64_t before = gallery::unix_now();
    auto jovens = gallery::create_tag(conn, " Jovens ");
    ASSERT_TRUE(jovens) << jovens.error();
    EXPECT_EQ(gallery::to_json(*jovens).dump(),
        "{\"id\":1,\"name\":\"Jovens\",\"created_at\":" + std::to_string(jovens->created_at) + "}");
    EXPECT_GE(jovens->created_at, before);
    EXPECT_LE(jovens->created_at, gallery::unix_now());
    EXPECT_EQ(query_text("SELECT name_key FROM gallery_tags WHERE id = 1"), "jovens");

    // Case, a leading space and a trailing tab disappear in the key, so each of these becomes
    // "jovens" and clashes.
    for (const char* taken : { "JOVENS", " jovens", "Jovens\t" })
        EXPECT_EQ(gallery::create_tag(conn, taken).error(), "Já existe uma tag com esse nome") << taken;
    int64_t acao = tag("Ação");
    // Accents are folded as well: "Ação" has the key "acao", which this name takes unchanged.
    EXPECT_EQ(gallery::create_tag(conn, "acao").error(), "Já existe uma tag com esse nome");
    EXPECT_EQ(query_int("SELECT count(*) FROM gallery_tags"), 2);

    // Its own key is no clash: case, accents and spaces of a tag may change.
    auto upper = gallery::rename_tag(conn, acao, " AÇÃO ");
    ASSERT_TRUE(upper) << upper.error();
    EXPECT_EQ(upper->id, acao);
    EXPECT_EQ(upper->name, "AÇÃO");
    // The displayed name changed but its key did not, which is why the rename could not clash with
    // another tag.
    EXPECT_EQ(query_text("SELECT name_key FROM gallery_tags WHERE id = 2"), "acao");
    EXPECT_EQ(gallery::rename_tag(conn, acao, "jovens").error(), "Já existe uma tag com esse nome");

    // The name is checked before the identifier.
    EXPECT_EQ(gallery::rename_tag(conn, 99, "  ").error(), "O nome da tag não pode ser vazio");
    // With a valid name the unknown id is reported, the same way get_tag reports it.
    EXPECT_EQ(gallery::rename_tag(conn, 99, "Coral").error(), "Tag não encontrada");
    EXPECT_EQ(gallery::get_tag(conn, 99).error(), "Tag não encontrada");

    auto renamed = gallery::rename_tag(conn, jovens->id, "Juventude");
    ASSERT_TRUE(renamed);
    // Renaming keeps the creation time and replaces the key, which frees "jovens" for the new tag
    // below.
    EXPECT_EQ(renamed->created_at, jovens->created_at);
    EXPECT_TRUE(gallery::create_tag(conn, "Jovens")) << "the old name is free again";
}

TEST_F(GalleryDb, TagsListInCreationOrderAndIdsAreNeverReused)
{
    auto empty = gallery::list_tags(conn);
    ASSERT_TRUE(empty);
    EXPECT_TRUE(empty->empty());

    // Created in reverse alphabetical order, so a list sorted by name would fail the checks below.
    int64_t zeta = tag("Zeta");
    int64_t alfa = tag("Alfa");
    ASSERT_TRUE(gallery::record_import(conn, { "a.jpg", "b.jpg" }, { zeta, alfa }));
    ASSERT_TRUE(gallery::delete_tag(conn, alfa));
    // Deleting Alfa took its links to both files with it; what remains points to Zeta.
    EXPECT_EQ(links(), "a.jpg:1 b.jpg:1");
    EXPECT_EQ(gallery::delete_tag(conn, alfa).error(), "Tag não encontrada");

    int64_t beta = tag("Beta");
    // The highest id, 2, was just deleted, yet the next tag gets 3. Reusing 2 would let anything
    // that still remembers the old id point to the wrong tag.
    EXPECT_EQ(beta, 3);
    auto listed = gallery::list_tags(conn);
    ASSERT_TRUE(listed);
    ASSERT_EQ(listed->size(), 2u);
    EXPECT_EQ((*listed)[0].id, zeta);
    EXPECT_EQ((*listed)[0].name, "Zeta");
    EXPECT_EQ((*listed)[1].id, beta);
}

TEST_F(GalleryDb, RecordImportStampsTimesAndLinksEachTagOnce)
{
    int64_t a = tag("A");
    int64_t b = tag("B");
    // Two of the three tags exist, but the one unknown id refuses the whole import: neither image
    // rows nor links are left behind.
    EXPECT_EQ(gallery::record_import(conn, { "x.jpg" }, { b, a, 99 }).error(), "Tag não encontrada");
    EXPECT_EQ(image_rows(), "");
    EXPECT_EQ(links(), "");

    // Tag b is given twice and linked once, so two files and two distinct tags make four links.
    ASSERT_TRUE(gallery::record_import(conn, { "x.jpg", "y.png" }, { b, a, b }));
    EXPECT_EQ(links(), "x.jpg:1 x.jpg:2 y.png:1 y.png:2");
    EXPECT_EQ(image_rows(), "x.jpg:t:- y.png:t:-");

    // A second import of a known name: new import time, archive mark and tags kept.
    exec("UPDATE gallery_images SET imported_at = 5, archived_at = 7 WHERE filename = 'x.jpg'");
    // An empty tag list adds nothing and removes nothing here, unlike in set_image_tags, where it
    // clears the links.
    ASSERT_TRUE(gallery::record_import(conn, { "x.jpg" }, {}));
    // The planted times 5 and 7 are far below any real Unix time, so a renewed value is easy to
    // tell from an untouched one.
    EXPECT_GT(query_int("SELECT imported_at FROM gallery_images WHERE filename = 'x.jpg'"), 5);
    EXPECT_EQ(query_int("SELECT archived_at FROM gallery_images WHERE filename = 'x.jpg'"), 7);
    EXPECT_EQ(links(), "x.jpg:1 x.jpg:2 y.png:1 y.png:2");

    // An import of no files is a success, not an error.
    ASSERT_TRUE(gallery::record_import(conn, {}, {}));
}

TEST_F(GalleryDb, SetImageTagsReplacesTheLinks)
{
    int64_t a = tag("A");
    int64_t b = tag("B");
    ASSERT_TRUE(gallery::record_import(conn, { "x.jpg" }, { a }));
    // The old link to a is dropped and the repeated b is stored once.
    ASSERT_TRUE(gallery::set_image_tags(conn, "x.jpg", { b, b }));
    EXPECT_EQ(links(), "x.jpg:2");
    // Tag a exists and 42 does not. The call fails as a whole, so the link to b survives and a is
    // not added.
    EXPECT_EQ(gallery::set_image_tags(conn, "x.jpg", { a, 42 }).error(), "Tag não encontrada");
    EXPECT_EQ(links(), "x.jpg:2");
    ASSERT_TRUE(gallery::set_image_tags(conn, "x.jpg", {}));
    EXPECT_EQ(links(), "");
    // Tags of a file that has no image row create none.
    ASSERT_TRUE(gallery::set_image_tags(conn, "solta.png", { a }));
    EXPECT_EQ(image_rows(), "x.jpg:t:-");
}

TEST_F(GalleryDb, BatchesReportOnlyTheRowsTheyChanged)
{
    int64_t t = tag("T");
    ASSERT_TRUE(gallery::record_import(conn, { "b.jpg" }, { t }));

    // b.jpg already has the tag and a.jpg is named twice, so the answer holds a.jpg once. Callers
    // can take the list as the names whose state really changed.
    auto added = gallery::add_tag_to_images(conn, { "a.jpg", "a.jpg", "b.jpg" }, t);
    ASSERT_TRUE(added) << added.error();
    EXPECT_EQ(*added, (Names { "a.jpg" }));
    // Nothing left to change is a success with an empty list.
    EXPECT_EQ(gallery::add_tag_to_images(conn, { "a.jpg", "b.jpg" }, t).value(), Names {});
    // The tag is checked even when there are no files to work on.
    EXPECT_EQ(gallery::add_tag_to_images(conn, {}, 99).error(), "Tag não encontrada");

    // c.jpg never had the tag and is left out of the answer; the second b.jpg finds its link
    // already gone.
    auto removed = gallery::remove_tag_from_images(conn, { "c.jpg", "b.jpg", "b.jpg" }, t);
    ASSERT_TRUE(removed);
    EXPECT_EQ(*removed, (Names { "b.jpg" }));
    EXPECT_EQ(gallery::remove_tag_from_images(conn, { "a.jpg" }, 99).error(), "Tag não encontrada");
    EXPECT_EQ(links(), "a.jpg:1");

    // Archiving upserts: a file without a row gets one with no import time; the
    // first archive time stays.
    auto archived = gallery::set_images_archived(conn, { "b.jpg", "new.png", "b.jpg" }, gallery::ArchiveAction::Archive);
    ASSERT_TRUE(archived);
    EXPECT_EQ(*archived, (Names { "b.jpg", "new.png" }));
    // a.jpg was tagged above but has no image row, so it is absent: tagging alone does not create
    // one.
    EXPECT_EQ(image_rows(), "b.jpg:t:t new.png:-:t");
    exec("UPDATE gallery_images SET archived_at = 11 WHERE filename = 'b.jpg'");
    // A file that is already archived is not reported again, and its planted time of 11 must stay.
    EXPECT_EQ(gallery::set_images_archived(conn, { "b.jpg" }, gallery::ArchiveAction::Archive).value(), Names {});
    EXPECT_EQ(query_int("SELECT archived_at FROM gallery_images WHERE filename = 'b.jpg'"), 11);

    // Unlike archiving, this creates no row for an unknown name, so never.jpg is neither stored
    // nor reported.
    auto unarchived = gallery::set_images_archived(conn, { "never.jpg", "new.png" }, gallery::ArchiveAction::Unarchive);
    ASSERT_TRUE(unarchived);
    EXPECT_EQ(*unarchived, (Names { "new.png" }));
    // The row of new.png stays after unarchiving, with both times NULL.
    EXPECT_EQ(image_rows(), "b.jpg:t:t new.png:-:-");
}

// Drops the list of names and keeps the error, so that functions with different result types fit
// the one std::function type of the rollback cases.
VoidResult without_list(const Result<Names>& result)
{
    if (!result)
        return make_error(result.error());
    return {};
}

TEST_F(GalleryDb, AFailureInsideAWriteRollsTheWholeOperationBack)
{
    // T becomes tag 1 and U tag 2; the raw SQL below uses 2 for U.
    int64_t t = tag("T");
    int64_t u = tag("U");
    ASSERT_TRUE(gallery::record_import(conn, { "a.jpg", "b.jpg" }, { u }));
    exec("UPDATE gallery_images SET archived_at = 3 WHERE filename = 'a.jpg';"
         "INSERT INTO gallery_images (filename, archived_at) VALUES ('d.jpg', 4);"
         "INSERT INTO gallery_image_tags (filename, tag_id) VALUES ('c.jpg', 2);");
    // Every write that reaches c.jpg or d.jpg fails inside SQLite, after the
    // writes of the names before them succeeded.
    exec("CREATE TRIGGER fail_link BEFORE INSERT ON gallery_image_tags WHEN NEW.filename = 'c.jpg' "
         "BEGIN SELECT RAISE(ABORT, 'falha injetada'); END;"
         "CREATE TRIGGER fail_unlink BEFORE DELETE ON gallery_image_tags WHEN OLD.filename = 'c.jpg' "
         "BEGIN SELECT RAISE(ABORT, 'falha injetada'); END;"
         "CREATE TRIGGER fail_image BEFORE INSERT ON gallery_images WHEN NEW.filename = 'c.jpg' "
         "BEGIN SELECT RAISE(ABORT, 'falha injetada'); END;"
         "CREATE TRIGGER fail_image_update BEFORE UPDATE ON gallery_images WHEN OLD.filename = 'd.jpg' "
         "BEGIN SELECT RAISE(ABORT, 'falha injetada'); END;");
    // Taken after the setup and shared by the cases, so anything one case leaves behind also fails
    // the cases after it.
    const std::string rows = image_rows();
    const std::string linked = links();

    struct Case {
        const char* label;
        std::function<VoidResult()> run;
    };
    // Most cases put names that can be written before the one that fails. In "unarchive", a.jpg
    // really is archived and would be cleared before d.jpg raises the error; without a transaction
    // that change would stay. The cases that touch c.jpg alone fail on its existing link to U.
    const Case cases[] = {
        { "add_tag_to_images", [&] { return without_list(gallery::add_tag_to_images(conn, { "a.jpg", "b.jpg", "c.jpg" }, t)); } },
        { "archive", [&] {
             return without_list(gallery::set_images_archived(conn, { "b.jpg", "a.jpg", "c.jpg" }, gallery::ArchiveAction::Archive));
         } },
        { "unarchive", [&] {
             return without_list(gallery::set_images_archived(conn, { "a.jpg", "d.jpg" }, gallery::ArchiveAction::Unarchive));
         } },
        { "record_import", [&] { return gallery::record_import(conn, { "a.jpg", "b.jpg", "c.jpg" }, { t }); } },
        { "set_image_tags", [&] { return gallery::set_image_tags(conn, "c.jpg", { t }); } },
        { "delete_image_meta", [&] { return gallery::delete_image_meta(conn, "c.jpg"); } },
        { "delete_tag", [&] { return gallery::delete_tag(conn, u); } },
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.label);
        auto result = c.run();
        ASSERT_FALSE(result);
        EXPECT_EQ(result.error(), "Erro no banco de dados: falha injetada");
        EXPECT_EQ(image_rows(), rows);
        EXPECT_EQ(links(), linked);
        // Shows that delete_tag is undone too: U is still there along with its links.
        EXPECT_EQ(query_int("SELECT count(*) FROM gallery_tags"), 2);
    }
    // The connection is left outside any transaction.
    EXPECT_TRUE(gallery::create_tag(conn, "V"));
}

TEST_F(GalleryDb, MetadataMergesImageRowsAndLinks)
{
    int64_t a = tag("A");
    int64_t b = tag("B");
    exec("INSERT INTO gallery_images (filename, imported_at, archived_at) VALUES ('x.jpg', 100, NULL), "
         "('y.jpg', NULL, 200)");
    // The links of z.jpg are inserted as 2, then 1, so the ascending order expected below is not
    // the order of insertion.
    exec("INSERT INTO gallery_image_tags (filename, tag_id) VALUES ('z.jpg', 2), ('z.jpg', 1), ('x.jpg', 2)");
    auto map = gallery::load_metadata(conn);
    ASSERT_TRUE(map) << map.error();
    // One entry for each way a file can be known: x.jpg has a row and a link, y.jpg only a row,
    // z.jpg only links.
    ASSERT_EQ(map->size(), 3u);
    EXPECT_EQ(map->at("x.jpg").imported_at, 100);
    EXPECT_FALSE(map->at("x.jpg").archived);
    EXPECT_EQ(map->at("x.jpg").tag_ids, (Ids { b }));
    EXPECT_EQ(map->at("y.jpg").imported_at, std::nullopt);
    EXPECT_TRUE(map->at("y.jpg").archived);
    EXPECT_TRUE(map->at("y.jpg").tag_ids.empty());
    // Links without an image row: no import time, not archived, tags ascending.
    EXPECT_EQ(map->at("z.jpg").imported_at, std::nullopt);
    EXPECT_FALSE(map->at("z.jpg").archived);
    EXPECT_EQ(map->at("z.jpg").tag_ids, (Ids { a, b }));

    // Removes the links of a file even though it has no image row. The next call shows that an
    // unknown name is no error.
    ASSERT_TRUE(gallery::delete_image_meta(conn, "z.jpg"));
    ASSERT_TRUE(gallery::delete_image_meta(conn, "nunca.jpg"));
    EXPECT_EQ(links(), "x.jpg:2");
}

TEST_F(GalleryDb, DatabaseErrorsCarryTheirPrefix)
{
    exec("DROP TABLE gallery_image_tags");
    // SQLite's own message is kept after the prefix, so the cause stays readable.
    EXPECT_EQ(gallery::load_metadata(conn).error(), "Erro no banco de dados: no such table: gallery_image_tags");
    exec("INSERT INTO gallery_images (filename, imported_at) VALUES ('t.jpg', 'ontem')");
    // The links table has to exist again, or load_metadata would fail on it as before and not get
    // to report the text stored in imported_at.
    exec("CREATE TABLE gallery_image_tags (filename TEXT NOT NULL, tag_id INTEGER NOT NULL, PRIMARY KEY (filename, tag_id))");
    EXPECT_EQ(gallery::load_metadata(conn).error(), "Erro no banco de dados: Invalid column type at index: 1");
}

}
