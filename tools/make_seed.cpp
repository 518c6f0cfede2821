// make_seed: builds the seed database shipped among the program's resources.
//
//   make_seed OUTPUT
//
// The schema comes from the program's own migrations; the seed holds the three
// collections and nothing else (no songs, no settings, so no shared installation
// identifier). Writing it with VACUUM INTO gives the same bytes on every build.
#include "db/database.hpp"
#include "db/migrations.hpp"
#include "db/songs.hpp"

#include <cstdio>
#include <filesystem>
#include <string>

namespace {

constexpr const char* COLLECTIONS[] = { "Coletânea", "CIA", "Avulsos" };

VoidResult build(const std::filesystem::path& output)
{
    // An in-memory database: nothing half-written is ever left on disk.
    auto conn = TRY(db::open_connection_at(":memory:"));
    TRY_VOID(db::migrations::run_migrations(conn));
    for (const char* name : COLLECTIONS)
        TRY(db::songs::get_or_create_collection(conn, name));
    TRY_VOID(conn.exec("INSERT INTO songs_fts(songs_fts) VALUES('integrity-check')"));

    auto temporary = output;
    temporary += ".tmp";
    std::error_code ec;
    std::filesystem::create_directories(output.parent_path(), ec);
    std::filesystem::remove(temporary, ec);
    auto vacuum = TRY(db::sqlite::Statement::prepare(conn, "VACUUM INTO ?1"));
    vacuum.bind(1, temporary.string());
    TRY_VOID(vacuum.run());
    std::filesystem::rename(temporary, output, ec);
    if (ec)
        return make_error("não foi possível gravar " + output.string() + ": " + ec.message());
    return {};
}

}

int main(int argc, char** argv)
{
    if (argc != 2) {
        std::fputs("uso: make_seed SAIDA\n", stderr);
        return 2;
    }
    // The migrations narrate on standard output; a build step keeps quiet.
    if (!std::freopen("/dev/null", "w", stdout))
        return 1;
    if (auto built = build(argv[1]); !built) {
        std::fprintf(stderr, "make_seed: %s\n", built.error().c_str());
        return 1;
    }
    return 0;
}
