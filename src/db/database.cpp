#include "db/database.hpp"

#include "db/app_dir.hpp"
#include "util/crash_point.hpp"
#include "util/log_line.hpp"
#include "util/quoted.hpp"

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace db {

namespace {

std::string os_error(int code)
{
    return std::string(std::strerror(code)) + " (os error " + std::to_string(code) + ")";
}

std::string os_error(const std::error_code& ec)
{
    bool errno_value = ec.category() == std::system_category() || ec.category() == std::generic_category();
    return errno_value ? os_error(ec.value()) : ec.message();
}

bool has_metadata(const std::filesystem::path& path)
{
    struct stat info;
    return ::stat(path.c_str(), &info) == 0;
}

// Copies the seed into a temporary file of the data directory and publishes it
// under its final name, so an interrupted first start never leaves a partial
// database behind. The copy is created 0666 less the umask (the seed itself may
// be read-only), and an existing database is never replaced. Error: the system's.
std::filesystem::path seed_temporary(const std::filesystem::path& target)
{
    auto temporary = target;
    temporary += ".seed-tmp";
    return temporary;
}

Result<bool> copy_seed(const std::filesystem::path& seed, const std::filesystem::path& target, const util::PublishCalls& publish)
{
    auto temporary = seed_temporary(target);
    int in = ::open(seed.c_str(), O_RDONLY | O_CLOEXEC);
    if (in < 0)
        return make_error(os_error(errno));
    int out = ::open(temporary.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0666);
    if (out < 0) {
        int code = errno;
        ::close(in);
        return make_error(os_error(code));
    }
    auto fail = [&](int code) -> Result<bool> {
        ::close(in);
        ::close(out);
        ::unlink(temporary.c_str());
        return make_error(os_error(code));
    };
    char buffer[1 << 16];
    while (true) {
        ssize_t got = ::read(in, buffer, sizeof buffer);
        if (got < 0) {
            if (errno == EINTR)
                continue;
            return fail(errno);
        }
        if (got == 0)
            break;
        for (ssize_t done = 0; done < got;) {
            ssize_t wrote = ::write(out, buffer + done, static_cast<size_t>(got - done));
            if (wrote < 0) {
                if (errno == EINTR)
                    continue;
                return fail(errno);
            }
            done += wrote;
        }
        util::reach(util::CrashPoint::SeedHalfCopied);
    }
    if (::fsync(out) != 0)
        return fail(errno);
    ::close(in);
    if (::close(out) != 0) {
        int code = errno;
        ::unlink(temporary.c_str());
        return make_error(os_error(code));
    }
    util::reach(util::CrashPoint::SeedCopied);
    auto published = util::publish_without_replacing(temporary, target, publish);
    if (!published)
        return make_error(os_error(published.error()));
    return *published == util::Published::Done;
}

}

VoidResult ensure_db_exists_in(const std::filesystem::path& app_dir, const std::filesystem::path& seed_path, std::FILE* log,
    const util::PublishCalls& publish)
{
    if (app_dir.empty())
        return make_error(NO_HOME_TEXT);
    std::error_code ec;
    std::filesystem::create_directories(app_dir, ec);
    if (ec)
        return make_error("Erro ao criar diretório " + util::quoted(app_dir) + ": " + os_error(ec));
    auto db_path = db_path_in(app_dir);
    if (has_metadata(db_path)) {
        // A first start killed after publishing the copy, before removing its
        // temporary name, leaves that name behind.
        ::unlink(seed_temporary(db_path).c_str());
        return {};
    }
    if (!has_metadata(seed_path))
        return make_error("Seed DB não encontrado em " + util::quoted(seed_path) + ". O bundle pode estar corrompido.");
    auto copied = copy_seed(seed_path, db_path, publish);
    if (!copied)
        return make_error("Erro ao copiar seed DB de " + util::quoted(seed_path) + " para " + util::quoted(db_path)
            + ": " + copied.error());
    if (*copied)
        util::log_line(log, "[db] Banco seed copiado para " + util::quoted(db_path));
    return {};
}

VoidResult ensure_db_exists(const std::filesystem::path& seed_path, std::FILE* log)
{
    auto app_dir = TRY(get_app_dir());
    return ensure_db_exists_in(app_dir, seed_path, log);
}

Result<sqlite::Connection> open_connection_at(const std::filesystem::path& db_path)
{
    auto conn = sqlite::Connection::open(db_path.string());
    if (!conn)
        return make_error("Erro ao abrir banco de dados em " + util::quoted(db_path) + ": " + conn.error());
    // A page cache that holds a large library whole: the listing and the ranked
    // search read every matching row, and the default 2 MiB cache made each of
    // them read the file again.
    (void)conn->exec("PRAGMA cache_size = -65536");
    int enabled = 0;
    if (sqlite3_db_config(conn->get(), SQLITE_DBCONFIG_ENABLE_FKEY, 1, &enabled) != SQLITE_OK || !enabled)
        return make_error("Erro ao abrir banco de dados em " + util::quoted(db_path) + ": " + conn->last_error());
    return std::move(*conn);
}

Result<sqlite::Connection> open_connection()
{
    auto app_dir = TRY(get_app_dir());
    return open_connection_at(db_path_in(app_dir));
}

}
