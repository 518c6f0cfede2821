#pragma once

#include "db/sqlite.hpp"
#include "util/poison_mutex.hpp"
#include "util/result.hpp"

#include <type_traits>
#include <utility>

namespace db {

// The program's one SQLite connection behind one lock. Reach it only through
// with_db(), and never across a network request: read what you need, leave,
// talk to the network, then come back to write.
class DbState {
public:
    explicit DbState(sqlite::Connection connection)
        : m_conn(std::move(connection))
    {
    }

    // Runs fn(sqlite::Connection&) -> Result<T> under the lock. A poisoned lock
    // answers "Erro ao acessar banco: poisoned lock: another task failed inside".
    // Any thread.
    template<class Fn>
    auto with_db(Fn&& fn) -> std::invoke_result_t<Fn, sqlite::Connection&>
    {
        using R = std::invoke_result_t<Fn, sqlite::Connection&>;
        auto outer = m_conn.with([&](sqlite::Connection& conn) -> R { return fn(conn); });
        if (!outer)
            return R(error_with("Erro ao acessar banco", outer.error()));
        return std::move(*outer);
    }

    // Like with_db, but nullopt when the lock is poisoned: for the callers that
    // skip their database work instead of failing (projection, crash capture).
    template<class Fn>
    auto with_db_or_skip(Fn&& fn) -> std::optional<std::invoke_result_t<Fn, sqlite::Connection&>>
    {
        using R = std::invoke_result_t<Fn, sqlite::Connection&>;
        auto outer = m_conn.with([&](sqlite::Connection& conn) -> R { return fn(conn); });
        if (!outer)
            return std::nullopt;
        return std::move(*outer);
    }

    // Runs fn under the lock even when it is poisoned: for single reads whose
    // callers go on whatever an earlier holder left (the crash-report upload).
    template<class Fn>
    auto with_db_despite_poison(Fn&& fn) -> std::invoke_result_t<Fn, sqlite::Connection&>
    {
        return m_conn.with_despite_poison(std::forward<Fn>(fn));
    }

    bool is_poisoned() const { return m_conn.is_poisoned(); }
    void poison_for_tests() { m_conn.poison(); }

private:
    util::Poisonable<sqlite::Connection> m_conn;
};

}
