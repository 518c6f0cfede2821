/*
 * Saves background pictures from real files into a data directory and checks the returned path or
 * error text together with what is left on disk. Clock pictures share the fixed stem clock-bg, so
 * a save replaces what came before. Projection pictures each get a new name under backgrounds and
 * pile up. Full directory listings are compared, so a forgotten temporary file fails a test just
 * as a wrong picture does. Steps within a test build on the files left by earlier steps, so their
 * order matters.
 */
#include "images/backgrounds.hpp"
#include "images/image_files.hpp"
#include "images_fixture.hpp"

#include <gtest/gtest.h>

#include <regex>
#include <sys/stat.h>

namespace {

namespace fs = std::filesystem;
using Names = std::vector<std::string>;

// Both kinds of save answer an unaccepted extension with this text, compared in full.
const std::string FORMAT = "Formato não suportado. Use jpg, png ou webp.";

struct Backgrounds : test::ImagesFixture {
    // Leaves out the optional third argument, the path the setting names, so no old picture is
    // held back; tests that need it call the function directly.
    Result<std::string> save_clock(const fs::path& path) { return images::save_clock_background(path.string(), app_dir); }
    Result<std::string> save_projection(const fs::path& path)
    {
        return images::save_projection_background(path.string(), app_dir);
    }

    // What the data directory holds besides the database.
    Names data_files()
    {
        Names names;
        for (const auto& name : entries(app_dir)) {
            // rfind from position 0 is a prefix test, so SQLite's side files such as ruzeze.db-wal
            // are skipped along with the database.
            if (name.rfind("ruzeze.db", 0) != 0)
                names.push_back(name);
        }
        return names;
    }
};

TEST_F(Backgrounds, AClockBackgroundReplacesTheOldOneWhateverItsExtension)
{
    // Two old files, neither of them a jpg, so the listing below proves that the save removes
    // other extensions and not just a file it overwrites.
    write(app_dir / "clock-bg.png", "antigo png");
    write(app_dir / "clock-bg.webp", "antigo webp");
    auto saved = save_clock(source("Relógio.JPG", "novo"));
    ASSERT_TRUE(saved) << saved.error();
    EXPECT_EQ(*saved, (app_dir / "clock-bg.jpg").string());
    EXPECT_EQ(data_files(), Names { "clock-bg.jpg" });
    EXPECT_EQ(read(*saved), "novo");

    // The target name already exists this time and the path comes back unchanged, so only the
    // contents can show that the picture was replaced.
    auto again = save_clock(source("outro.jpg", "mais novo"));
    ASSERT_TRUE(again);
    EXPECT_EQ(*again, *saved);
    EXPECT_EQ(read(*again), "mais novo");

    // A name that is only ".png" has no extension of its own; any size is taken.
    auto dotted = save_clock(sized_source(".png", images::MAX_IMAGE_BYTES + 1));
    ASSERT_TRUE(dotted) << dotted.error();
    // Without an extension the picture is stored as jpg. The size is one byte over the limit that
    // projection saves enforce, and the copy is still whole.
    EXPECT_EQ(*dotted, (app_dir / "clock-bg.jpg").string());
    EXPECT_EQ(fs::file_size(*dotted), images::MAX_IMAGE_BYTES + 1);

    auto webp = save_clock(source("x.WebP"));
    ASSERT_TRUE(webp);
    EXPECT_EQ(data_files(), Names { "clock-bg.webp" });
}

TEST_F(Backgrounds, AFailedClockSaveKeepsTheOldBackground)
{
    write(app_dir / "clock-bg.png", "antigo");
    fs::create_directory(sources / "pasta.png");
    // A plain open of a FIFO for reading waits for a writer, so a save that did not guard against
    // it would hang here instead of failing.
    ASSERT_EQ(::mkfifo((sources / "fila.jpg").c_str(), 0644), 0);
    struct Case {
        const char* label;
        std::string path;
        std::string error;
    };
    // The GIF and the text file are never created, so getting the format error shows that the name
    // is checked before the file is touched. The explicit length 5 keeps the zero byte and the
    // four characters after it; as a plain literal the string would end at once. That path still
    // ends in .png and passes the name check.
    const Case cases[] = {
        { "a GIF", (sources / "a.gif").string(), FORMAT },
        { "a text file", (sources / "a.jpg.txt").string(), FORMAT },
        { "a missing source", (sources / "nada.jpg").string(), "Erro ao copiar imagem: No such file or directory" },
        { "a directory", (sources / "pasta.png").string(), "Erro ao copiar imagem: o caminho não é um arquivo comum" },
        { "a FIFO", (sources / "fila.jpg").string(), "Erro ao copiar imagem: o caminho não é um arquivo comum" },
        { "U+0000 inside", (sources / "a.png").string() + std::string("\0.png", 5),
            "Erro ao copiar imagem: o caminho contém o caractere nulo (U+0000)" },
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.label);
        auto saved = images::save_clock_background(c.path, app_dir);
        ASSERT_FALSE(saved);
        EXPECT_EQ(saved.error(), c.error);
        EXPECT_EQ(data_files(), Names { "clock-bg.png" }) << "no temporary file is left either";
        EXPECT_EQ(read(app_dir / "clock-bg.png"), "antigo");
    }
    // The data directory's lookup fails after the name check only.
    EXPECT_EQ(images::save_clock_background("a.gif", make_error("sem home")).error(), FORMAT);
    // No a.png is created for this call, yet the answer is the directory's error: it comes back
    // before any complaint about the source.
    EXPECT_EQ(images::save_clock_background("a.png", make_error("sem home")).error(), "sem home");
}

// Once the new picture is in place the save has happened: an old file of
// another extension that cannot be removed must not make the console believe
// otherwise and keep a setting that no longer matches the picture.
TEST_F(Backgrounds, AnOldClockBackgroundThatCannotBeRemovedDoesNotUndoTheSave)
{
    write(app_dir / "clock-bg.jpg", "antigo jpg");
    fs::create_directory(app_dir / "clock-bg.png"); // unlink answers EISDIR
    // With a file inside, the directory also resists a removal that falls back to rmdir, which
    // would succeed on an empty one.
    write(app_dir / "clock-bg.png" / "dentro", "x");
    auto saved = save_clock(source("novo.jpg", "novo"));
    ASSERT_TRUE(saved) << saved.error();
    EXPECT_EQ(*saved, (app_dir / "clock-bg.jpg").string());
    EXPECT_EQ(read(*saved), "novo");
    EXPECT_EQ(data_files(), (Names { "clock-bg.jpg", "clock-bg.png" })) << "no temporary file is left";

    // The next save walks the old names again.
    fs::remove_all(app_dir / "clock-bg.png");
    // Now a plain file, the png can be removed, and the webp save clears it together with the jpg.
    write(app_dir / "clock-bg.png", "antigo png");
    ASSERT_TRUE(save_clock(source("outro.webp", "webp")));
    EXPECT_EQ(data_files(), Names { "clock-bg.webp" });
}

// The console stores the new path only once it has the answer: until then the
// picture its setting names must stay, or a crash in between leaves the
// setting naming a removed file.
TEST_F(Backgrounds, TheClockBackgroundTheSettingNamesStaysUntilTheNextSave)
{
    write(app_dir / "clock-bg.png", "antigo");
    const std::string old_path = (app_dir / "clock-bg.png").string();
    auto saved = images::save_clock_background(source("novo.jpg", "novo").string(), app_dir, old_path);
    ASSERT_TRUE(saved) << saved.error();
    EXPECT_EQ(data_files(), (Names { "clock-bg.jpg", "clock-bg.png" }));
    EXPECT_EQ(read(old_path), "antigo");

    // The setting now names the jpg: the png goes with the next save.
    auto again = images::save_clock_background(source("outro.webp", "webp").string(), app_dir, *saved);
    ASSERT_TRUE(again) << again.error();
    // Passing the jpg's path protects it in turn, so again the new picture and the one the setting
    // names remain.
    EXPECT_EQ(data_files(), (Names { "clock-bg.jpg", "clock-bg.webp" }));
}

// A copy cut short by a crash leaves its temporary file; opening the data
// directory at start-up removes those of every image save, and nothing else.
TEST_F(Backgrounds, StaleTemporariesOfInterruptedSavesAreRemoved)
{
    fs::create_directories(app_dir / "backgrounds");
    fs::create_directories(app_dir / "images");
    write(app_dir / "clock-bg.png", "fundo");
    write(app_dir / ".clock-bg-0b0c2d4e-1111-4222-8333-444455556666.tmp", "meio");
    // Shares the prefix of a clock temporary but not its .tmp ending, so it has to stay.
    write(app_dir / ".clock-bg-notas.txt", "de outra pessoa");
    write(app_dir / "backgrounds" / ".background-0b0c2d4e-1111-4222-8333-444455556666.tmp", "meio");
    write(app_dir / "backgrounds" / "0b0c2d4e-1111-4222-8333-444455556666.png", "fundo");
    write(app_dir / "images" / ".import-0b0c2d4e-1111-4222-8333-444455556666.tmp", "meio");
    write(app_dir / "images" / "0b0c2d4e-1111-4222-8333-444455556666.jpg", "foto");
    // A directory stays even though its name has both the prefix and the ending.
    fs::create_directory(app_dir / ".clock-bg-pasta.tmp");

    images::remove_stale_temporaries(app_dir);
    EXPECT_EQ(data_files(), (Names { ".clock-bg-notas.txt", ".clock-bg-pasta.tmp", "backgrounds", "clock-bg.png", "images" }));
    EXPECT_EQ(entries(app_dir / "backgrounds"), Names { "0b0c2d4e-1111-4222-8333-444455556666.png" });
    EXPECT_EQ(entries(app_dir / "images"), Names { "0b0c2d4e-1111-4222-8333-444455556666.jpg" });
}

TEST_F(Backgrounds, DeletingTheClockBackground)
{
    // Nothing is stored yet: deleting an absent background counts as success.
    ASSERT_TRUE(images::delete_clock_background_sync(app_dir));
    write(app_dir / "clock-bg.jpeg", "a");
    write(app_dir / "clock-bg.webp", "b");
    write(app_dir / "clock-bg.gif", "não é nosso");
    ASSERT_TRUE(images::delete_clock_background_sync(app_dir));
    EXPECT_EQ(data_files(), Names { "clock-bg.gif" });

    fs::create_directory(app_dir / "clock-bg.png");
    // The same obstacle that a save passes over is reported here, because removal is the whole
    // request.
    EXPECT_EQ(images::delete_clock_background_sync(app_dir).error(), "Erro ao excluir background: Is a directory");
}

TEST_F(Backgrounds, ProjectionBackgroundsAccumulateUnderNewNames)
{
    EXPECT_FALSE(fs::exists(app_dir / "backgrounds"));
    // Exactly the limit is still accepted; the refusal starts one byte above it.
    auto exact = sized_source("Fundo.PNG", images::MAX_IMAGE_BYTES);
    auto first = save_projection(exact);
    ASSERT_TRUE(first) << first.error();
    auto second = save_projection(exact);
    ASSERT_TRUE(second) << second.error();
    EXPECT_NE(*first, *second);
    // The shape of a random (version 4) UUID in lower case: the third group starts with 4 and the
    // fourth with 8, 9, a or b. The extension is lower case too, although the source ends in .PNG.
    const std::regex name(".*/backgrounds/[0-9a-f]{8}-[0-9a-f]{4}-4[0-9a-f]{3}-[89ab][0-9a-f]{3}-[0-9a-f]{12}\\.png");
    EXPECT_TRUE(std::regex_match(*first, name)) << *first;
    EXPECT_EQ(fs::path(*first).parent_path(), app_dir / "backgrounds");
    EXPECT_EQ(fs::file_size(*second), images::MAX_IMAGE_BYTES);
    EXPECT_EQ(entries(app_dir / "backgrounds").size(), 2u);
}

TEST_F(Backgrounds, RefusedProjectionBackgroundsLeaveNothing)
{
    fs::create_directory(sources / "pasta.webp");
    struct Case {
        const char* label;
        std::string path;
        std::string error;
    };
    // The size is read before the copy, so a missing source and a zero byte fail at the metadata
    // step, while a directory gets past it and is refused by the copy.
    const Case cases[] = {
        { "a GIF", source("a.gif").string(), FORMAT },
        { "one byte over the limit", sized_source("grande.jpg", images::MAX_IMAGE_BYTES + 1).string(),
            "Imagem muito grande. Máximo 20MB." },
        { "a missing source", (sources / "nada.jpg").string(), "Erro ao ler metadata: No such file or directory" },
        { "U+0000 inside", source("a.png").string() + std::string("\0.png", 5),
            "Erro ao ler metadata: o caminho contém o caractere nulo (U+0000)" },
        { "a directory", (sources / "pasta.webp").string(), "Erro ao copiar imagem: o caminho não é um arquivo comum" },
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.label);
        auto saved = images::save_projection_background(c.path, app_dir);
        ASSERT_FALSE(saved);
        EXPECT_EQ(saved.error(), c.error);
        EXPECT_EQ(entries(app_dir / "backgrounds"), Names {});
    }
    // fs::remove takes a directory only when it is empty, as the loop has just checked; a plain
    // file then occupies the name so that creating the directory fails.
    fs::remove(app_dir / "backgrounds");
    write(app_dir / "backgrounds", "arquivo no lugar da pasta");
    EXPECT_EQ(save_projection(source("b.png")).error(), "Erro ao criar diretório backgrounds: Not a directory");
    EXPECT_EQ(images::save_projection_background(source("c.png").string(), make_error("sem home")).error(), "sem home");
}

}
