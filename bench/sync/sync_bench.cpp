// Synchronises a catalogue of N songs (default 10 000) served by the fake songs
// service on 127.0.0.1 into a fresh database, twice: the first run inserts every
// song, the second finds nothing changed. Prints, per run, the whole time, the
// time spent fetching and reading the catalogue, the time the DbState lock was
// held, and the process's peak resident memory so far.
//
//   bench_sync [N]
#include "db/database.hpp"
#include "db/db_state.hpp"
#include "db/migrations.hpp"
#include "library/sync.hpp"
#include "support/fake_songs_service.hpp"
#include "support/temp_home.hpp"

#include <sys/resource.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>

namespace {

using Clock = std::chrono::steady_clock;

double ms(Clock::duration d)
{
    return std::chrono::duration<double, std::milli>(d).count();
}

// Linux gives ru_maxrss in KiB. It is a high-water mark that never falls, so a later figure shows
// growth beyond the earlier peak and not the memory of one run.
long peak_rss_kib()
{
    rusage usage {};
    getrusage(RUSAGE_SELF, &usage);
    return usage.ru_maxrss;
}

// Everything follows from the index, so the same n gives the same catalogue. Song 12, for example,
// is in the first collection (12 % 3 = 0), has number 12 (12 % 7 = 5), and carries both audio (12
// % 4 = 0) and a subtitle (12 % 6 = 0). Song 0 has a null number.
nlohmann::json make_catalogue(int n)
{
    static const char* collections[] = { "Coletânea JUX", "Crianças, Intermediários e Adolescentes", "Avulsos" };
    nlohmann::json songs = nlohmann::json::array();
    for (int i = 0; i < n; ++i) {
        std::string lyrics;
        for (int verse = 0; verse < 6; ++verse)
            lyrics += "Louvado seja o Senhor, canção " + std::to_string(i) + " estrofe " + std::to_string(verse)
                + "\nGraça e paz a todo povo que canta ao Rei\nAleluia, aleluia, glória ao Cordeiro\n\n";
        auto song = test::catalogue_song("api-" + std::to_string(i), "Canção número " + std::to_string(i), lyrics,
            collections[i % 3], i % 7 == 0 ? nlohmann::json(nullptr) : nlohmann::json(i), i % 5 == 0 ? "-" : "Adoração");
        if (i % 4 == 0)
            song["audio_url"] = "https://audio.example/" + std::to_string(i) + ".mp3";
        if (i % 6 == 0)
            song["subtitle"] = nlohmann::json::array({ "Hino " + std::to_string(i), "Tradicional" });
        songs.push_back(std::move(song));
    }
    return songs;
}

}

int main(int argc, char** argv)
{
    int n = argc > 1 ? std::atoi(argv[1]) : 10000;
    test::TempDir dir;
    auto conn = db::open_connection_at(dir / "ruzeze.db");
    if (!conn) {
        std::fprintf(stderr, "%s\n", conn.error().c_str());
        return 1;
    }
    if (auto migrated = db::migrations::run_migrations(*conn); !migrated) {
        std::fprintf(stderr, "%s\n", migrated.error().c_str());
        return 1;
    }
    db::DbState state(std::move(*conn));

    test::FakeSongsService fake;
    {
        // The local catalogue is destroyed with this block, but building and dumping it has
        // already raised the peak printed below, which is the baseline for both runs.
        auto catalogue = make_catalogue(n);
        fake.set_catalogue(catalogue);
        std::printf("catálogo: %d louvores, %zu bytes de JSON\n", n, catalogue.dump().size());
    }
    auto client = net::HttpClient::build(std::chrono::seconds(10));
    library::ServiceConfig service { fake.base_url(), "0123456789abcdefABCDEF0123456789" };
    std::printf("memória de pico antes das sincronizações: %ld KiB\n", peak_rss_kib());

    // Both passes share one database, and the order matters: the second finds nothing to change
    // because the first has stored the songs.
    for (const char* label : { "primeira", "sem mudanças" }) {
        auto start = Clock::now();
        // Fetched anew in each pass, since the sync below takes the songs by move.
        auto songs = library::api::fetch_ruzezes(*client, service);
        auto fetched = Clock::now();
        if (!songs) {
            std::fprintf(stderr, "%s\n", songs.error().c_str());
            return 1;
        }
        // The same steps as the command, with the lock hold measured around with_db.
        Clock::duration held {};
        // The clock starts inside the callback, so waiting for the lock counts towards the total
        // but not towards the held time.
        auto result = state.with_db([&](db::sqlite::Connection& c) {
            auto locked = Clock::now();
            auto applied = library::sync::sync_songs(c, std::move(*songs));
            held = Clock::now() - locked;
            return applied;
        });
        auto end = Clock::now();
        if (!result) {
            std::fprintf(stderr, "%s\n", result.error().c_str());
            return 1;
        }
        // The width of 13 counts bytes: "sem mudanças" has 12 letters and spaces, but its "ç"
        // takes two bytes in UTF-8.
        std::printf("%-13s total %8.1f ms | busca+leitura %7.1f ms | trava do banco %7.1f ms | memória de pico %ld KiB | "
                    "%llu atualizados, %llu adicionados, %llu removidos\n",
            label, ms(end - start), ms(fetched - start), ms(held), peak_rss_kib(), static_cast<unsigned long long>(result->updated),
            static_cast<unsigned long long>(result->added), static_cast<unsigned long long>(result->removed));
    }
    return 0;
}
