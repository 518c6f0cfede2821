// Installs a beta update as the program does, and dies by SIGKILL just before
// the file-system step it is told (counted from 0), or right after the last
// one, so the swap crash test can see what each step leaves behind.
//
// update_swap_helper RELEASE_BASE PUBLIC_KEY APPIMAGE_PATH KILL_BEFORE
// Prints "passo N NAME" before each step, then "ok PATH" or "error TEXT".
#include "diag/update_install.hpp"

#include <csignal>
#include <cstdio>
#include <string>

namespace {

namespace fs = std::filesystem;
namespace updater = diag::updater;

long g_step = 0;
long g_kill_before = -1;

void step(const std::string& name)
{
    std::printf("passo %ld %s\n", g_step, name.c_str());
    std::fflush(stdout);
    if (g_step++ == g_kill_before)
        std::raise(SIGKILL);
}

std::string names(const fs::path& a, const fs::path& b = {})
{
    return a.filename().string() + (b.empty() ? "" : " " + b.filename().string());
}

}

int main(int argc, char** argv)
{
    if (argc != 5) {
        std::fprintf(stderr, "uso: update_swap_helper BASE CHAVE APPIMAGE PASSO\n");
        return 2;
    }
    const std::string base = argv[1];
    g_kill_before = std::stol(argv[4]);

    const auto real = updater::FileOps::real();
    auto ops = real;
    ops.remove = [&](const fs::path& p) {
        step("remove " + names(p));
        return real.remove(p);
    };
    ops.rename = [&](const fs::path& from, const fs::path& to) {
        step("rename " + names(from, to));
        return real.rename(from, to);
    };
    ops.read_permissions = [&](const fs::path& p, fs::perms& perms) {
        step("read_permissions " + names(p));
        return real.read_permissions(p, perms);
    };
    ops.set_permissions = [&](const fs::path& p, fs::perms perms) {
        step("set_permissions " + names(p));
        return real.set_permissions(p, perms);
    };
    ops.link = [&](const fs::path& from, const fs::path& to) {
        step("link " + names(from, to));
        return real.link(from, to);
    };
    ops.copy = [&](const fs::path& from, const fs::path& to) {
        step("copy " + names(from, to));
        return real.copy(from, to);
    };
    ops.sync_directory = [&](const fs::path& p) {
        step("sync_directory " + names(p));
        return real.sync_directory(p);
    };

    updater::UpdateSource source { base, argv[2], {} };
    const std::string artefact = base + "download/Orvalen-Linux-beta.AppImage";
    auto installed = updater::download_and_replace_appimage(source, artefact, artefact + ".sig", std::string(argv[3]), {}, ops);
    if (g_step == g_kill_before)
        step("fim");
    if (!installed) {
        std::printf("error %s\n", installed.error().c_str());
        return 1;
    }
    std::printf("ok %s\n", installed->c_str());
    return 0;
}
