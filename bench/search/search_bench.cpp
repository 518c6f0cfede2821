// search_bench: the whole search_songs command (lock, SQL, JSON text) over
// synthetic libraries, with p50/p95 per query kind.
//
//   search_bench [--default-cache] [SONGS...]   default: 2000 10000 (add 100000 for the big one)
//
// --default-cache measures with SQLite's default page cache instead of the
// program's larger one (the figures before the cache was raised).
//
// Each library is generated with a fixed seed into a temporary directory.
#include "app/app_context.hpp"
#include "app/commands.hpp"
#include "app/dispatch.hpp"
#include "app/runtime.hpp"
#include "db/database.hpp"
#include "db/db_state.hpp"
#include "db/migrations.hpp"
#include "db/songs.hpp"
#include "library_generator.hpp"
#include "support/bench_support.hpp"
#include "shell/headless_shell.hpp"
#include "util/unicode.hpp"

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <random>
#include <string>
#include <fcntl.h>
#include <functional>
#include <unistd.h>
#include <vector>

namespace {

using json = nlohmann::ordered_json;
using Clock = std::chrono::steady_clock;

// One line of the report. Its calls are made in turn and their times pooled, so the percentiles
// describe the mix and not a single query.
struct Kind {
    std::string name;
    std::vector<json> calls;
};

// An offset of 0 is left out of the arguments, so a first-page call carries no such key.
json call(const std::string& query, const char* category, uint32_t offset = 0)
{
    json args = { { "query", query }, { "category", category } };
    if (offset)
        args["offset"] = offset;
    return args;
}

std::string plain_lower(const std::string& title)
{
    return db::songs::fold_accents(util::unicode::to_lower(title));
}

// Needs at least one title, because the exact-title queries take a remainder by the number of
// titles. The fixed seed picks the same titles on each run over the same library.
std::vector<Kind> query_mix(const std::vector<std::string>& titles)
{
    std::mt19937 random(42);
    std::vector<Kind> kinds;
    kinds.push_back({ "listing Todas", { call("", "Todas") } });
    kinds.push_back({ "listing per collection", { call("", "Coletânea"), call("", "CIA"), call("", "Avulsos") } });
    kinds.push_back({ "listing offset 100", { call("", "Todas", 100) } });
    kinds.push_back({ "listing offset 1000", { call("", "Todas", 1000) } });
    // Numbers grow with the library: of 2000 songs about 1200 fall in the first collection, so 845
    // is normally taken there.
    kinds.push_back({ "numbers", { call("1", "Todas"), call("12", "Todas"), call("123", "Todas"),
                                     call("845", "Coletânea"), call("7", "CIA") } });
    kinds.push_back({ "one-letter prefix", { call("a", "Todas"), call("s", "Todas"), call("c", "Coletânea") } });
    kinds.push_back({ "two-letter prefix", { call("gr", "Todas"), call("se", "Todas"), call("fo", "CIA") } });
    kinds.push_back({ "common words", { call("deus", "Todas"), call("amor", "Todas"), call("senhor", "Coletânea") } });
    kinds.push_back({ "common word offset 100", { call("deus", "Todas", 100) } });
    kinds.push_back({ "common word offset 1000", { call("deus", "Todas", 1000) } });
    kinds.push_back({ "phrases with stop words", { call("o amor de deus", "Todas"), call("nas asas da águia", "Todas"),
                                                     call("a graça do senhor", "Todas") } });
    Kind exact { "exact titles without accents", {} };
    for (int i = 0; i < 5; ++i)
        exact.calls.push_back(call(plain_lower(titles[random() % titles.size()]), "Todas"));
    kinds.push_back(std::move(exact));
    // No word or syllable of the generator holds an "x" or a run of three "z", so neither query
    // can meet generated text.
    kinds.push_back({ "no match", { call("xilofone", "Todas"), call("zzzq", "Todas") } });
    return kinds;
}

bool g_default_cache = false;

// Returns 1 when the library can't be set up. Once measuring has begun the result is 0: a failing
// query or a difference between plans shows in the printed text alone.
int run_size(int songs)
{
    // mkdtemp writes the final name over the X characters, so this has to be a writable array and
    // not a pointer to a literal.
    char pattern[] = "/tmp/orvalen-bench-XXXXXX";
    if (!::mkdtemp(pattern))
        return 1;
    std::filesystem::path dir = pattern;
    shell::HeadlessShell shell { "/nonexistent" };
    app::Runtime runtime { 1, 1 };
    app::AppContext context { shell, runtime, config::BuildSettings::defaults() };

    bench::GeneratedLibrary library;
    auto started = Clock::now();
    {
        // Lives until the end of this block, so the tables printed below reach standard output
        // again. Errors inside the block go to stderr, which stays open.
        bench::QuietStdout quiet;
        auto conn = db::open_connection_at(dir / "ruzeze.db");
        if (!conn)
            return std::fprintf(stderr, "%s\n", conn.error().c_str()), 1;
        if (auto migrated = db::migrations::run_migrations(*conn); !migrated)
            return std::fprintf(stderr, "%s\n", migrated.error().c_str()), 1;
        // SQLite reads a negative cache size as KiB, here 2000 KiB. The setting belongs to the
        // connection, so it has to be made on the one that is measured later.
        if (g_default_cache)
            (void)conn->exec("PRAGMA cache_size = -2000");
        auto generated = bench::generate_library(*conn, songs, 2024);
        if (!generated)
            return std::fprintf(stderr, "%s\n", generated.error().c_str()), 1;
        library = std::move(*generated);
        // The connection is handed over after generation; from here on the database is reached
        // through the context.
        context.db = std::make_shared<db::DbState>(std::move(*conn));
    }
    double build_s = std::chrono::duration<double>(Clock::now() - started).count();
    app::Dispatcher dispatcher(context, app::command_table());

    std::printf("\n%d songs (built in %.1f s)\n", songs, build_s);
    std::printf("%-32s %10s %10s %8s\n", "kind", "p50 ms", "p95 ms", "runs");
    // Rounds, not runs: a kind with five calls gives 100 samples at 20 rounds and 25 at 5.
    const int rounds = songs >= 100000 ? 5 : 20;
    // Takes one sample per call, with no warm-up round. With 20 samples the p95 is index 0.95 * 19
    // + 0.5, cut to 18, the second slowest, so a single slow first call doesn't set it.
    auto measure = [&](const std::string& name, const std::function<void()>& run, size_t per_round) {
        std::vector<double> times;
        for (int r = 0; r < rounds; ++r) {
            for (size_t i = 0; i < per_round; ++i) {
                auto t0 = Clock::now();
                run();
                times.push_back(std::chrono::duration<double, std::milli>(Clock::now() - t0).count());
            }
        }
        std::printf("%-32s %10.2f %10.2f %8zu\n", name.c_str(), bench::percentile(times, 0.5), bench::percentile(times, 0.95),
            times.size());
    };
    for (const auto& kind : query_mix(library.titles)) {
        size_t next = 0;
        bool failed = false;
        measure(
            kind.name,
            [&] {
                // The counter carries on across rounds, and a round has as many runs as there are
                // calls, so each query is run equally often and never twice in a row unless it is
                // the kind's only one.
                const json& args = kind.calls[next++ % kind.calls.size()];
                auto result = dispatcher.call_blocking("search_songs", args);
                if (!result) {
                    failed = true;
                    return;
                }
                // Serialising is part of the timed work. The replace handler substitutes invalid
                // UTF-8, where the default one would throw and end the benchmark.
                auto text = result->dump(-1, ' ', false, json::error_handler_t::replace);
                if (text.empty())
                    failed = true;
            },
            kind.calls.size());
        if (failed)
            std::printf("  (%s answered an error)\n", kind.name.c_str());
    }
    // The statements as written (whole songs through the sort), for comparison.
    for (const auto& [name, query] : { std::pair { "listing Todas, direct plan", "" },
             std::pair { "one-letter prefix, direct plan", "a" }, std::pair { "common word, direct plan", "deus" } }) {
        std::string text = query;
        // Calls the search directly, without the dispatcher, but still takes the lock and builds
        // the JSON text inside the timing.
        measure(
            name,
            [&] {
                auto result = context.db->with_db([&](db::sqlite::Connection& conn) -> Result<std::string> {
                    auto page = TRY(db::songs::search_songs(conn, text, "Todas", 100, 0, db::songs::SearchPlan::Direct));
                    return db::songs::to_json(page).dump(-1, ' ', false, json::error_handler_t::replace);
                });
                (void)result;
            },
            1);
    }
    // Both plans must give the same pages on this library.
    auto same = context.db->with_db([](db::sqlite::Connection& conn) -> Result<bool> {
        for (const char* query : { "", "12", "a", "s", "gr", "deus", "o amor de deus", "xilofone" }) {
        for (const char* category : { "Todas", "Coletânea", "Avulsos" }) {
            // Eight queries, three categories and four offsets make 96 comparisons. The offset of
            // 200000 lies past the end of a library of 100000 songs or fewer, so it compares pages
            // beyond the last result.
            for (uint32_t offset : { 0u, 100u, 1000u, 200000u }) {
                auto a = TRY(db::songs::search_songs(conn, query, category, 500, offset, db::songs::SearchPlan::Direct));
                auto b = TRY(db::songs::search_songs(conn, query, category, 500, offset, db::songs::SearchPlan::IdsFirst));
                // Comparing the text makes row order and each serialised field count. The first
                // difference ends the check.
                if (db::songs::to_json(a).dump(-1, ' ', false, json::error_handler_t::replace)
                    != db::songs::to_json(b).dump(-1, ' ', false, json::error_handler_t::replace))
                    return false;
            }
        }
        }
        return true;
    });
    // An error in either plan also prints NO, since there is then no answer to read.
    std::printf("search plans identical on this library: %s\n", same && *same ? "yes" : "NO");

    // The context lets go of the database before its files are removed. The error_code form keeps
    // a failed removal from throwing.
    context.db.reset();
    std::error_code ec;
    std::filesystem::remove_all(dir, ec);
    return 0;
}

}

int main(int argc, char** argv)
{
    std::vector<int> sizes;
    for (int i = 1; i < argc; ++i) {
        // The flag may stand anywhere among the sizes and holds for all of them, as no library is
        // built until the arguments are read.
        if (std::string(argv[i]) == "--default-cache")
            g_default_cache = true;
        else
            sizes.push_back(std::atoi(argv[i]));
    }
    if (sizes.empty())
        sizes = { 2000, 10000 };
    for (int songs : sizes) {
        // atoi turns a word into 0, which stops here with exit code 1. Sizes listed before it have
        // already been measured: "2000 abc" reports 2000 first.
        if (songs <= 0 || run_size(songs) != 0)
            return 1;
    }
    return 0;
}
