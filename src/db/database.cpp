#include "db/database.hpp"

#include "db/app_dir.hpp"
#include "util/crash_point.hpp"
#include "util/log_line.hpp"
#include "util/quoted.hpp"
#include "util/synced_rename.hpp"
#include "util/unique_file.hpp"

#include <cerrno>
#include <charconv>
#include <chrono>
#include <csignal>
#include <cstdio>
#include <cstring>
#include <fcntl.h>
#include <optional>
#include <string_view>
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

// The seed's temporary copies: "ruzeze.db.seed-<pid>-<random>.tmp" beside the
// database. Each start that copies has its own, created exclusively: without
// a session bus nothing keeps two first starts apart, and a shared name let
// one truncate the copy the other was about to publish. The pid tells the
// sweep whose copy it is.
constexpr std::string_view SEED_TEMPORARY_INFIX = ".seed-";
constexpr std::string_view SEED_TEMPORARY_SUFFIX = ".tmp";
// The name earlier versions used for every start.
constexpr std::string_view SHARED_SEED_TEMPORARY = ".seed-tmp";
// A copy of the seed takes well under a second; one not written for this long
// is a leftover even when its pid now belongs to another process.
constexpr auto SEED_TEMPORARY_AGE = std::chrono::minutes(1);

std::filesystem::path seed_temporary_prefix(const std::filesystem::path& target)
{
    auto prefix = target;
    prefix += std::string(SEED_TEMPORARY_INFIX) + std::to_string(::getpid()) + "-";
    return prefix;
}

// Whether a process runs with this pid (one of another user counts).
bool process_runs(pid_t pid)
{
    return pid > 0 && (::kill(pid, 0) == 0 || errno == EPERM);
}

// The pid in a seed temporary's name ("<db>.seed-<pid>-<random>.tmp"), or
// nothing when the name is not one.
std::optional<pid_t> seed_temporary_owner(std::string_view name, std::string_view db_name)
{
    if (!name.starts_with(db_name) || !name.ends_with(SEED_TEMPORARY_SUFFIX))
        return std::nullopt;
    name.remove_prefix(db_name.size());
    name.remove_suffix(SEED_TEMPORARY_SUFFIX.size());
    if (!name.starts_with(SEED_TEMPORARY_INFIX))
        return std::nullopt;
    name.remove_prefix(SEED_TEMPORARY_INFIX.size());
    pid_t pid = 0;
    auto [end, error] = std::from_chars(name.data(), name.data() + name.size(), pid);
    if (error != std::errc() || end == name.data() || end == name.data() + name.size() || *end != '-')
        return std::nullopt;
    return pid;
}

// Removes the seed copies that starts cut short left beside the database:
// those of processes that no longer run (or of this one, which has finished
// its own) and those not written for a minute. The copy of another start
// still running is kept; if it goes anyway, that start finds the database in
// place and goes on. Failures are ignored: the next start tries again.
void remove_stale_seed_temporaries(const std::filesystem::path& db_path)
{
    ::unlink((db_path.native() + std::string(SHARED_SEED_TEMPORARY)).c_str());
    const std::string db_name = db_path.filename().native();
    auto now = std::filesystem::file_time_type::clock::now();
    std::error_code ec;
    for (std::filesystem::directory_iterator it(db_path.parent_path(), ec), end; !ec && it != end; it.increment(ec)) {
        auto owner = seed_temporary_owner(it->path().filename().native(), db_name);
        if (!owner)
            continue;
        std::error_code entry_ec;
        if (it->symlink_status(entry_ec).type() != std::filesystem::file_type::regular)
            continue;
        auto written = it->last_write_time(entry_ec);
        bool old = !entry_ec && now - written >= SEED_TEMPORARY_AGE;
        if (*owner == ::getpid() || !process_runs(*owner) || old)
            std::filesystem::remove(it->path(), entry_ec);
    }
}

// Copies the seed into a temporary file of the data directory and publishes it
// under its final name, so an interrupted first start never leaves a partial
// database behind. The copy is created 0666 less the umask (the seed itself may
// be read-only), and an existing database is never replaced. True when this
// call published it. Error: the system's.
Result<bool> copy_seed(const std::filesystem::path& seed, const std::filesystem::path& target, const util::PublishCalls& publish)
{
    util::UniqueFd in(::open(seed.c_str(), O_RDONLY | O_CLOEXEC));
    if (!in)
        return make_error(os_error(errno));
    auto created = util::create_unique_file(seed_temporary_prefix(target), SEED_TEMPORARY_SUFFIX);
    if (!created)
        return make_error(os_error(created.error()));
    const auto& temporary = created->path;
    auto fail = [&](int code) -> Result<bool> {
        created->fd.reset();
        ::unlink(temporary.c_str());
        return make_error(os_error(code));
    };
    int out = created->fd.get();
    char buffer[1 << 16];
    while (true) {
        ssize_t got = ::read(in.get(), buffer, sizeof buffer);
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
    if (::close(created->fd.release()) != 0)
        return fail(errno);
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
    if (auto created = util::create_folders_synced(app_dir); !created)
        return make_error("Erro ao criar diretório " + util::quoted(app_dir) + ": " + os_error(created.error()));
    auto db_path = db_path_in(app_dir);
    if (has_metadata(db_path)) {
        // A first start killed while copying, or after publishing the copy
        // but before removing its temporary name, leaves that name behind.
        remove_stale_seed_temporaries(db_path);
        return {};
    }
    if (!has_metadata(seed_path))
        return make_error("Seed DB não encontrado em " + util::quoted(seed_path) + ". O bundle pode estar corrompido.");
    auto copied = copy_seed(seed_path, db_path, publish);
    // Another first start running at the same time may have published its
    // copy first, or its sweep may have taken this one's temporary: either
    // way the database is in place.
    if (!copied && !has_metadata(db_path))
        return make_error("Erro ao copiar seed DB de " + util::quoted(seed_path) + " para " + util::quoted(db_path)
            + ": " + copied.error());
    // The new name on disk before anything is written into the database: a
    // power cut must not lose the file that later commits went to. Flushed
    // whoever published it, as that start may not have flushed yet.
    if (auto synced = util::sync_folder(app_dir); !synced)
        return make_error("Erro ao gravar diretório " + util::quoted(app_dir) + ": " + os_error(synced.error()));
    if (copied && *copied)
        util::log_line(log, "[db] Banco seed copiado para " + util::quoted(db_path));
    remove_stale_seed_temporaries(db_path);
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
