// The seed copy is published under its final name without ever replacing a
// database there, on file systems with hard links and on those without.
#include "util/publish_file.hpp"
#include "support/temp_home.hpp"

#include <gtest/gtest.h>

#include <cerrno>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

namespace {

namespace fs = std::filesystem;

// The steps a publication took, in order, with what each answered.
std::vector<std::string> g_steps;

// The errno is a template argument because the call table takes plain function pointers, which
// carry no state: each fails<E> is a function of its own.
template<int Errno>
int fails(const char*, const char*)
{
    errno = Errno;
    return -1;
}

// Reads errno only for a nonzero result, so a stale value never marks a successful step. A failed
// link with EEXIST becomes "link " plus that number, a good one "link ok".
int recorded(const char* name, int result)
{
    g_steps.push_back(std::string(name) + (result == 0 ? " ok" : " " + std::to_string(errno)));
    return result;
}

const util::PublishCalls& real = util::system_publish_calls();

// Lambdas that convert to function pointers cannot capture, so the two chosen functions sit in
// statics. A later call therefore redirects tables returned earlier too; use one table at a time.
util::PublishCalls recording(int (*link)(const char*, const char*), int (*rename_noreplace)(const char*, const char*))
{
    static int (*s_link)(const char*, const char*);
    static int (*s_noreplace)(const char*, const char*);
    s_link = link;
    s_noreplace = rename_noreplace;
    // Filled by position: link, renameat2, lstat, rename. Three of them share a signature, so
    // swapping those would still compile.
    return {
        [](const char* from, const char* to) { return recorded("link", s_link(from, to)); },
        [](const char* from, const char* to) { return recorded("renameat2", s_noreplace(from, to)); },
        [](const char* path) { return recorded("lstat", real.lstat_exists(path)); },
        [](const char* from, const char* to) { return recorded("rename", real.rename(from, to)); },
    };
}

std::string read(const fs::path& path)
{
    std::ifstream in(path, std::ios::binary);
    std::stringstream buffer;
    buffer << in.rdbuf();
    return buffer.str();
}

TEST(PublishWithoutReplacing, FallsBackWhereHardLinksOrRenameat2AreMissing)
{
    struct Case {
        const char* name;
        int (*link)(const char*, const char*);
        int (*rename_noreplace)(const char*, const char*);
        std::vector<std::string> steps_fresh;    // with nothing at the final name
        std::vector<std::string> steps_existing; // with a file there
    };
    // With both atomic ways missing, a fresh target gives link, renameat2, lstat with ENOENT, then
    // a plain rename. When lstat finds a file the list ends there, since rename would replace it.
    // EEXIST from link or renameat2 is already the answer and ends the sequence.
    const Case cases[] = {
        { "hard links", real.link, real.rename_noreplace, { "link ok" }, { "link " + std::to_string(EEXIST) } },
        { "no hard links (EPERM)", fails<EPERM>, real.rename_noreplace,
            { "link " + std::to_string(EPERM), "renameat2 ok" },
            { "link " + std::to_string(EPERM), "renameat2 " + std::to_string(EEXIST) } },
        { "no hard links (EOPNOTSUPP), no RENAME_NOREPLACE (EINVAL)", fails<EOPNOTSUPP>, fails<EINVAL>,
            { "link " + std::to_string(EOPNOTSUPP), "renameat2 " + std::to_string(EINVAL), "lstat " + std::to_string(ENOENT),
                "rename ok" },
            { "link " + std::to_string(EOPNOTSUPP), "renameat2 " + std::to_string(EINVAL), "lstat ok" } },
        { "no hard links (ENOSYS), no renameat2 (ENOSYS)", fails<ENOSYS>, fails<ENOSYS>,
            { "link " + std::to_string(ENOSYS), "renameat2 " + std::to_string(ENOSYS), "lstat " + std::to_string(ENOENT),
                "rename ok" },
            { "link " + std::to_string(ENOSYS), "renameat2 " + std::to_string(ENOSYS), "lstat ok" } },
    };
    for (const auto& c : cases) {
        for (bool existing : { false, true }) {
            test::TempDir dir;
            fs::path from = dir / "ruzeze.db.seed-tmp";
            fs::path to = dir / "ruzeze.db";
            std::ofstream(from) << "seed";
            if (existing)
                std::ofstream(to) << "mine";
            // The log is global, so the previous run's steps would otherwise count in this
            // comparison.
            g_steps.clear();
            auto published = util::publish_without_replacing(from, to, recording(c.link, c.rename_noreplace));
            std::string name = std::string(c.name) + (existing ? ", existing" : ", fresh");
            ASSERT_TRUE(published) << name << ": errno " << published.error();
            EXPECT_EQ(*published, existing ? util::Published::TargetExists : util::Published::Done) << name;
            // Different contents tell the two files apart: "mine" must survive, and "seed" must
            // arrive only where nothing stood.
            EXPECT_EQ(read(to), existing ? "mine" : "seed") << name;
            // The temporary name must be gone in both outcomes, even when the seed was not
            // published.
            EXPECT_FALSE(fs::exists(from)) << name;
            EXPECT_EQ(g_steps, existing ? c.steps_existing : c.steps_fresh) << name;
        }
    }
}

TEST(PublishWithoutReplacing, OtherFailuresStopWithTheirErrno)
{
    struct Case {
        const char* name;
        int (*link)(const char*, const char*);
        int (*rename_noreplace)(const char*, const char*);
        int expected;
    };
    // The first two rows keep the real renameat2, which would succeed here, so wrongly falling
    // back after EACCES or ENOSPC would show up as a publication. In the third, EPERM does lead to
    // the fallback, and the error reported must be its EIO, not the earlier EPERM.
    const Case cases[] = {
        { "link refused (EACCES)", fails<EACCES>, real.rename_noreplace, EACCES },
        { "disk full at the link (ENOSPC)", fails<ENOSPC>, real.rename_noreplace, ENOSPC },
        { "no hard links, renameat2 fails (EIO)", fails<EPERM>, fails<EIO>, EIO },
    };
    for (const auto& c : cases) {
        test::TempDir dir;
        fs::path from = dir / "ruzeze.db.seed-tmp";
        fs::path to = dir / "ruzeze.db";
        std::ofstream(from) << "seed";
        auto published = util::publish_without_replacing(from, to, recording(c.link, c.rename_noreplace));
        ASSERT_FALSE(published) << c.name;
        EXPECT_EQ(published.error(), c.expected) << c.name;
        // A failure leaves neither name behind: no file at the target and no leftover seed copy.
        EXPECT_FALSE(fs::exists(to)) << c.name;
        EXPECT_FALSE(fs::exists(from)) << c.name;
    }
}

}
