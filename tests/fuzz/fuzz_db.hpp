/*
 * Opens and fills a SQLite database on the first call, then hands the same connection to every
 * later caller. Rows that a target changes therefore stay changed for later inputs in that
 * process. A failed open, migration or insert aborts through FUZZ_CHECK.
 */
#pragma once

#include "fuzz_check.hpp"

#include "db/migrations.hpp"
#include "db/songs.hpp"
#include "db/sqlite.hpp"

// One in-memory database with the program's own schema (its migrations) and a
// few songs, made once per fuzzing process.
namespace fuzz {

inline db::sqlite::Connection& library_db()
{
    static db::sqlite::Connection* conn = [] {
        auto opened = db::sqlite::Connection::open(":memory:");
        FUZZ_CHECK(opened.has_value());
        // Held by a raw pointer and never deleted, so no static destructor closes it at exit.
        auto* c = new db::sqlite::Connection(std::move(*opened));
        std::FILE* quiet = std::fopen("/dev/null", "w");
        FUZZ_CHECK(db::migrations::run_migrations(*c, quiet).has_value());
        std::fclose(quiet);
        const char* songs[][3] = {
            { "Coração Grato", "Meu coração te louva\nCom alegria", "Avulsos" },
            { "Águas Profundas", "Nas águas profundas\nTua mão me guia", "Hinário" },
            { "Ação de Graças", "Graças, ó Deus, por tudo\n\"aspas\" e * estrelas", "Avulsos" },
            { "Noite Feliz", "Noite feliz, noite de paz", "Natal" },
        };
        int64_t number = 1;
        // Songs get numbers 1 to 4 in array order.
        for (auto& [title, content, collection] : songs)
            FUZZ_CHECK(db::songs::add_song(*c, title, content, collection, number++).has_value());
        return c;
    }();
    return *conn;
}

}
