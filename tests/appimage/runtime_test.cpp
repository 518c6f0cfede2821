// The AppImage runtime: the folder packed behind it is reachable from its
// AppRun, through FUSE or copied out, with APPIMAGE and APPDIR set; the
// arguments, the exit status and the process id pass through; nothing is left
// mounted or on disk once the program has ended.
#include "support/program_driver.hpp"
#include "support/temp_home.hpp"

#include <gtest/gtest.h>

#include <fcntl.h>
#include <unistd.h>

#include <chrono>
#include <map>
#include <sstream>
#include <thread>

namespace {

namespace fs = std::filesystem;
using test::read_text;
using test::run_command;
using test::write_text;

// A program's folder whose AppRun tells what it sees, then ends with status 7.
constexpr const char* APP_RUN = R"SH(#!/bin/sh
echo "pid=$$"
echo "appimage=$APPIMAGE"
echo "appdir=$APPDIR"
echo "args=$*"
if grep -q " $APPDIR fuse" /proc/mounts; then echo "modo=fuse"; else echo "modo=cópia"; fi
echo "texto=$(cat "$APPDIR/dados/texto")"
echo "atalho=$(readlink "$APPDIR/atalho")"
[ -x "$APPDIR/dados/ferramenta" ] && echo "ferramenta=executável"
exit 7
)SH";

std::string quoted(const fs::path& path)
{
    return "'" + path.string() + "'";
}

std::map<std::string, std::string> lines_of(const std::string& output)
{
    std::map<std::string, std::string> out;
    std::istringstream in(output);
    for (std::string line; std::getline(in, line);) {
        auto eq = line.find('=');
        if (eq != std::string::npos)
            out[line.substr(0, eq)] = line.substr(eq + 1);
    }
    return out;
}

bool mounted(const std::string& dir)
{
    return read_text("/proc/mounts").find(" " + dir + " ") != std::string::npos;
}

bool fuse_usable()
{
    int fd = ::open("/dev/fuse", O_RDWR | O_CLOEXEC);
    if (fd < 0)
        return false;
    ::close(fd);
    return true;
}

struct RuntimeTest : ::testing::Test {
    test::TempDir dir;
    fs::path image = dir / "Teste.AppImage";

    void SetUp() override
    {
        fs::path appdir = dir / "AppDir";
        fs::create_directories(appdir / "dados");
        write_text(appdir / "AppRun", APP_RUN);
        fs::permissions(appdir / "AppRun", fs::perms::owner_all, fs::perm_options::replace);
        write_text(appdir / "dados" / "texto", "olá");
        write_text(appdir / "dados" / "ferramenta", "#!/bin/sh\n");
        fs::permissions(appdir / "dados" / "ferramenta", fs::perms::owner_all, fs::perm_options::replace);
        fs::create_symlink("dados/texto", appdir / "atalho");
        auto packed = run_command("PATH=/usr/sbin:/sbin:$PATH " + quoted(APPIMAGE_PACK) + " " + quoted(APPIMAGE_RUNTIME) + " "
            + quoted(appdir) + " " + quoted(image) + " 2>&1");
        ASSERT_EQ(packed.status, 0) << packed.out;
    }
};

TEST_F(RuntimeTest, ThePackedFolderRunsThroughFuseOrACopyAndLeavesNothing)
{
    struct Case {
        const char* name;
        const char* environment;
        const char* mode;
    };
    // Without a usable /dev/fuse the runtime copies the folder out instead.
    const Case cases[] = {
        { "fuse", "", fuse_usable() ? "fuse" : "cópia" },
        { "cópia pedida", "ORVALEN_APPIMAGE_EXTRACT=1 ", "cópia" },
    };
    for (const auto& c : cases) {
        // The shell says its id, then becomes the AppImage: the AppRun must
        // run under that same id.
        auto run = run_command(std::string(c.environment) + "sh -c 'echo shell=$$; exec \"$0\" um \"dois três\"' " + quoted(image) + " 2>&1");
        EXPECT_EQ(run.status, 7) << c.name << "\n" << run.out;
        auto seen = lines_of(run.out);
        EXPECT_EQ(seen["pid"], seen["shell"]) << c.name << "\n" << run.out;
        EXPECT_EQ(seen["appimage"], image.string()) << c.name;
        EXPECT_EQ(seen["args"], "um dois três") << c.name;
        EXPECT_EQ(seen["modo"], c.mode) << c.name;
        EXPECT_EQ(seen["texto"], "olá") << c.name;
        EXPECT_EQ(seen["atalho"], "dados/texto") << c.name;
        EXPECT_EQ(seen["ferramenta"], "executável") << c.name;

        const std::string appdir = seen["appdir"];
        ASSERT_FALSE(appdir.empty()) << c.name << "\n" << run.out;
        auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
        while ((fs::exists(appdir) || mounted(appdir)) && std::chrono::steady_clock::now() < deadline)
            std::this_thread::sleep_for(std::chrono::milliseconds(20));
        EXPECT_FALSE(mounted(appdir)) << c.name << ": still mounted";
        EXPECT_FALSE(fs::exists(appdir)) << c.name << ": still on disk";
    }
}

TEST_F(RuntimeTest, ARuntimeWithoutAnImageSaysSo)
{
    auto run = run_command(quoted(APPIMAGE_RUNTIME) + " 2>&1");
    EXPECT_EQ(run.status, 127) << run.out;
    EXPECT_NE(run.out.find("nenhuma imagem squashfs depois do executável"), std::string::npos) << run.out;
}

}
