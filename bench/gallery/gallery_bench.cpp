// gallery_bench: the whole list_images command (folder scan, the database lock
// and its two queries, the JSON text) over a generated gallery, idle and while
// an import copies on another thread; and the import's own time.
//
//   gallery_bench [IMAGES] [IMPORT_FILES]    default: 2000 images, import of 100 files of 5 MiB
//
// The gallery lives in a temporary HOME. Its files are sparse and sized like
// 1920×1080 JPEG photos (350–900 KB): the listing reads names, sizes and times
// only, never the bytes. The import copies a real 5 MiB file.
#include "app/app_context.hpp"
#include "app/commands.hpp"
#include "app/dispatch.hpp"
#include "app/runtime.hpp"
#include "db/app_dir.hpp"
#include "db/database.hpp"
#include "db/db_state.hpp"
#include "db/gallery.hpp"
#include "db/migrations.hpp"
#include "images/gallery.hpp"
#include "shell/headless_shell.hpp"
#include "support/bench_support.hpp"
#include "util/uuid.hpp"

#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <random>
#include <string>
#include <thread>
#include <vector>

namespace {

namespace fs = std::filesystem;
using json = nlohmann::ordered_json;
using Clock = std::chrono::steady_clock;

constexpr uint64_t IMPORT_FILE_BYTES = 5 * 1024 * 1024;

// Fractional milliseconds on the steady clock, so a change of the system time during a run cannot
// distort a span.
double ms_since(Clock::time_point start)
{
    return std::chrono::duration<double, std::milli>(Clock::now() - start).count();
}

// 2 000 files named as imports name them, five tags, one image in ten archived,
// import times spread over a year.
Result<size_t> generate_gallery(db::DbState& db, const fs::path& images, int count)
{
    fs::create_directories(images);
    // The fixed seed gives the same sequence of file sizes on every run.
    std::mt19937 random(2024);
    std::vector<std::string> names;
    for (int i = 0; i < count; ++i) {
        // Indexes 0, 7, 14 and so on become PNG names: 286 of 2000.
        std::string name = util::new_uuid_v4() + (i % 7 == 0 ? ".png" : ".jpg");
        fs::path path = images / name;
        // resize_file needs an existing file, so an empty one is created and closed first. The new
        // size lies between 350 000 and 899 999 bytes.
        std::ofstream(path).close();
        fs::resize_file(path, 350'000 + random() % 550'000);
        names.push_back(std::move(name));
    }
    // An error in any step below leaves the lambda early and comes back as the result of with_db,
    // which main reports.
    return db.with_db([&](db::sqlite::Connection& conn) -> Result<size_t> {
        std::vector<int64_t> tags;
        for (const char* tag : { "Jovens", "Coral", "Ceia", "Batismo", "Avisos" })
            tags.push_back(TRY(db::gallery::create_tag(conn, tag)).id);
        TRY_VOID(db::gallery::record_import(conn, names, {}));
        // Tag t takes every third image starting at t, so tags overlap: image 6 gets tags 0 and 3,
        // image 4 gets tags 1 and 4, image 5 only tag 2.
        for (size_t t = 0; t < tags.size(); ++t) {
            std::vector<std::string> tagged;
            for (size_t i = t; i < names.size(); i += 3)
                tagged.push_back(names[i]);
            TRY(db::gallery::add_tag_to_images(conn, tagged, tags[t]));
        }
        std::vector<std::string> archived;
        for (size_t i = 0; i < names.size(); i += 10)
            archived.push_back(names[i]);
        TRY(db::gallery::set_images_archived(conn, archived, db::gallery::ArchiveAction::Archive));
        // The remainder is taken before abs, because SQLite's abs fails on the smallest 64-bit
        // integer, which random() can return. The rows must already be recorded, since this only
        // updates existing ones.
        auto stmt = TRY(db::sqlite::Statement::prepare(conn,
            "UPDATE gallery_images SET imported_at = 1700000000 + abs(random() % 31536000)"));
        TRY_VOID(stmt.run());
        return names.size();
    });
}

// One entry in times per successful call, in milliseconds; images and json_bytes describe the last
// successful answer. When failed is set, the series stopped early and times may be empty.
struct Timing {
    std::vector<double> times;
    size_t images { 0 };
    size_t json_bytes { 0 };
    bool failed { false };
};

// Asks go_on before each call, passing the number of calls already completed, so the same loop
// serves a fixed count of rounds and an open-ended run that lasts until a flag changes. The first
// failed call ends the series.
Timing list_repeatedly(app::Dispatcher& dispatcher, const std::function<bool(size_t)>& go_on)
{
    Timing timing;
    for (size_t round = 0; go_on(round); ++round) {
        auto start = Clock::now();
        auto result = dispatcher.call_blocking("list_images", json::object());
        if (!result) {
            std::fprintf(stderr, "list_images: %s\n", result.error().c_str());
            timing.failed = true;
            break;
        }
        // Producing the text belongs to the measured span. Invalid UTF-8 is replaced instead of
        // throwing.
        std::string text = result->dump(-1, ' ', false, json::error_handler_t::replace);
        timing.times.push_back(ms_since(start));
        timing.images = result->size();
        timing.json_bytes = text.size();
    }
    return timing;
}

// The 1.0 percentile serves as the maximum; the column widths match the heading printed in main.
void print_row(const char* label, const Timing& timing)
{
    std::printf("%-40s %8.2f %8.2f %8.2f %6zu\n", label, bench::percentile(timing.times, 0.5),
        bench::percentile(timing.times, 0.95), bench::percentile(timing.times, 1.0), timing.times.size());
}

}

int main(int argc, char** argv)
{
    int count = argc > 1 ? std::atoi(argv[1]) : 2000;
    int import_files = argc > 2 ? std::atoi(argv[2]) : 100;
    // Zero is valid for both: an empty gallery, or no import part at all.
    if (count < 0 || import_files < 0)
        return 2;

    // mkdtemp writes the chosen name over the X characters, so this has to be a writable array.
    char pattern[] = "/tmp/orvalen-gallery-bench-XXXXXX";
    if (!::mkdtemp(pattern))
        return 1;
    fs::path home = pattern;
    // The commands find the data directory through HOME, read once per process.
    ::setenv("HOME", home.c_str(), 1);
    // Everything generated below goes under this path, so the comparison keeps the benchmark out
    // of the user's own data directory.
    auto app_dir = db::get_app_dir();
    if (!app_dir || *app_dir != home / ".orvalen")
        return std::fprintf(stderr, "HOME was read before the benchmark set it\n"), 1;
    fs::create_directories(*app_dir);

    shell::HeadlessShell shell { "/nonexistent" };
    app::Runtime runtime { 1, 2 };
    app::AppContext context { shell, runtime, config::BuildSettings::defaults() };
    {
        bench::QuietStdout quiet;
        auto conn = db::open_connection_at(*app_dir / db::DB_FILE_NAME);
        if (!conn)
            return std::fprintf(stderr, "%s\n", conn.error().c_str()), 1;
        if (auto migrated = db::migrations::run_migrations(*conn); !migrated)
            return std::fprintf(stderr, "%s\n", migrated.error().c_str()), 1;
        // The connection is handed over only after the migrations, because generate_gallery needs
        // the tables.
        context.db = std::make_shared<db::DbState>(std::move(*conn));
    }
    auto started = Clock::now();
    auto generated = generate_gallery(*context.db, *app_dir / "images", count);
    if (!generated)
        return std::fprintf(stderr, "%s\n", generated.error().c_str()), 1;
    app::Dispatcher dispatcher(context, app::command_table());

    std::printf("gallery of %d images (built in %.1f s)\n", count, ms_since(started) / 1000);
    std::printf("%-40s %8s %8s %8s %6s\n", "list_images", "p50 ms", "p95 ms", "max ms", "runs");
    auto idle = list_repeatedly(dispatcher, [](size_t round) { return round < 100; });
    print_row("idle", idle);
    std::printf("  (%zu images, %zu bytes of JSON per answer)\n", idle.images, idle.json_bytes);

    // Where the time goes: the folder scan with the metadata merge, then the
    // JSON value and its text.
    Timing listing, encoding;
    for (int round = 0; round < 100; ++round) {
        auto start = Clock::now();
        auto images = images::list_images_with(*context.db, *app_dir);
        listing.times.push_back(ms_since(start));
        if (!images)
            return std::fprintf(stderr, "%s\n", images.error().c_str()), 1;
        // The clock restarts here, so encoding excludes the scan and the error check.
        start = Clock::now();
        auto text = images::to_json(*images).dump(-1, ' ', false, json::error_handler_t::replace);
        encoding.times.push_back(ms_since(start));
    }
    print_row("  scan and merge", listing);
    print_row("  JSON value and text", encoding);

    // A failed idle series does not stop the run; it only decides the exit status.
    int status = idle.failed ? 1 : 0;
    if (import_files > 0) {
        fs::path source = home / "foto-5MB.jpg";
        bench::write_random_file(source, IMPORT_FILE_BYTES);
        json args = { { "paths", json::array() }, { "tagIds", json::array({ 1 }) } };
        // The same source is listed repeatedly, so one file on disk feeds all the copies.
        for (int i = 0; i < import_files; ++i)
            args["paths"].push_back(source.string());

        // The command as the pages reach it: asynchronous, on the runtime's pool.
        std::atomic<bool> done { false };
        std::string import_error;
        double import_ms = 0;
        auto import_start = Clock::now();
        dispatcher.dispatch("import_images", args, app::Reply([&](Result<json> result) {
            import_ms = ms_since(import_start);
            if (!result)
                import_error = result.error();
            // Set last: import_ms and import_error are plain variables, and main reads them only
            // after seeing this atomic flag.
            done = true;
        }));
        // The flag is checked between calls, so the last listing may end after the import does.
        auto busy = list_repeatedly(dispatcher, [&](size_t) { return !done.load(); });
        // A listing error can end the series while the import still runs. The reply refers to
        // local variables, so main must wait for it here.
        while (!done)
            std::this_thread::sleep_for(std::chrono::milliseconds(5));
        print_row("while importing", busy);
        if (!import_error.empty()) {
            std::fprintf(stderr, "import_images: %s\n", import_error.c_str());
            status = 1;
        }
        // 1.048576 turns MiB into MB: 100 files are 524.288 MB, which in 2000 ms gives 262 MB/s.
        std::printf("import_images of %d files of 5 MiB: %.0f ms (%.0f MB/s)\n", import_files, import_ms,
            import_files * 5.0 * 1.048576 / (import_ms / 1000));
        auto after = list_repeatedly(dispatcher, [](size_t round) { return round < 50; });
        print_row("after the import", after);
        std::printf("  (%zu images)\n", after.images);
    }

    // The runtime stops before the database is released, and the folder goes last. With the error
    // code, a failed removal neither throws nor changes the exit status.
    runtime.shutdown();
    context.db.reset();
    std::error_code ec;
    fs::remove_all(home, ec);
    return status;
}
