#pragma once

#include "util/result.hpp"

#include <sqlite3.h>

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <utility>

// RAII over the SQLite C handles. Every statement binds its parameters; SQL text
// is never built from input.
namespace db::sqlite {

class Connection {
public:
    Connection() = default;
    explicit Connection(sqlite3* handle)
        : m_handle(handle)
    {
    }
    Connection(Connection&& other) noexcept
        : m_handle(std::exchange(other.m_handle, nullptr))
    {
    }
    Connection& operator=(Connection&& other) noexcept
    {
        if (this != &other) {
            close();
            m_handle = std::exchange(other.m_handle, nullptr);
        }
        return *this;
    }
    Connection(const Connection&) = delete;
    Connection& operator=(const Connection&) = delete;
    ~Connection() { close(); }

    // Opens (and creates) a file with URI names allowed and no SQLite mutex: the
    // program's own lock (DbState) serialises every use.
    static Result<Connection> open(const std::string& path);

    sqlite3* get() const { return m_handle; }
    explicit operator bool() const { return m_handle != nullptr; }
    void close()
    {
        if (m_handle)
            sqlite3_close_v2(m_handle);
        m_handle = nullptr;
    }

    // Runs one or more statements without parameters (schema scripts).
    VoidResult exec(const char* sql);
    std::string last_error() const { return m_handle ? sqlite3_errmsg(m_handle) : "no connection"; }
    int64_t last_insert_rowid() const { return sqlite3_last_insert_rowid(m_handle); }
    int changes() const { return sqlite3_changes(m_handle); }

private:
    sqlite3* m_handle { nullptr };
};

class Statement {
public:
    Statement() = default;
    Statement(Statement&& other) noexcept
        : m_stmt(std::exchange(other.m_stmt, nullptr))
        , m_db(other.m_db)
    {
    }
    Statement& operator=(Statement&& other) noexcept
    {
        if (this != &other) {
            finalize();
            m_stmt = std::exchange(other.m_stmt, nullptr);
            m_db = other.m_db;
        }
        return *this;
    }
    Statement(const Statement&) = delete;
    Statement& operator=(const Statement&) = delete;
    ~Statement() { finalize(); }

    static Result<Statement> prepare(Connection& conn, std::string_view sql);

    // Parameters are 1-based, as ?1, ?2 … in the SQL. Texts are bound with their
    // byte length, so an embedded U+0000 is stored whole.
    Statement& bind(int index, std::string_view text);
    Statement& bind(int index, const std::string& text) { return bind(index, std::string_view(text)); }
    Statement& bind(int index, const char* text) { return bind(index, std::string_view(text)); }
    Statement& bind(int index, int64_t value);
    Statement& bind(int index, int value) { return bind(index, static_cast<int64_t>(value)); }
    Statement& bind(int index, double value);
    Statement& bind_null(int index);
    template<class T>
    Statement& bind(int index, const std::optional<T>& value)
    {
        if (value)
            return bind(index, *value);
        return bind_null(index);
    }

    // One step: true when a row is ready, false when done.
    Result<bool> step();
    // Runs to completion, ignoring rows.
    VoidResult run();
    void reset();

    bool is_null(int column) const { return sqlite3_column_type(m_stmt, column) == SQLITE_NULL; }
    // Text columns are returned as stored; invalid UTF-8 is left for the JSON
    // writer to replace.
    std::string text(int column) const;
    std::optional<std::string> opt_text(int column) const;
    int64_t int64(int column) const { return sqlite3_column_int64(m_stmt, column); }
    std::optional<int64_t> opt_int64(int column) const;
    double real(int column) const { return sqlite3_column_double(m_stmt, column); }

    sqlite3_stmt* get() const { return m_stmt; }

private:
    void finalize()
    {
        if (m_stmt)
            sqlite3_finalize(m_stmt);
        m_stmt = nullptr;
    }

    sqlite3_stmt* m_stmt { nullptr };
    sqlite3* m_db { nullptr };
};

// How a transaction takes the database file: IMMEDIATE reserves it for writing
// at once; DEFERRED waits for the first write (the connection's own lock already
// keeps this process's users apart).
enum class BeginMode { Immediate, Deferred };

// BEGIN … COMMIT; rolls back when destroyed without commit(), and when the
// commit itself fails.
class Transaction {
public:
    static Result<Transaction> begin(Connection& conn, BeginMode mode = BeginMode::Immediate);
    Transaction(Transaction&& other) noexcept
        : m_conn(std::exchange(other.m_conn, nullptr))
    {
    }
    Transaction& operator=(Transaction&&) = delete;
    ~Transaction();
    VoidResult commit();

private:
    explicit Transaction(Connection& conn)
        : m_conn(&conn)
    {
    }
    Connection* m_conn { nullptr };
};

}
