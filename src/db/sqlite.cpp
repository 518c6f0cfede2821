/*
 * Wraps SQLite connections, statements and transactions, turning return codes into Result values
 * that carry SQLite's message. A statement is prepared from a connection, bound, then stepped row
 * by row or run to its end. It keeps the raw connection handle to fetch error texts, so errors
 * must be read before other calls on that connection.
 */
#include "db/sqlite.hpp"

namespace db::sqlite {

Result<Connection> Connection::open(const std::string& path)
{
    sqlite3* handle = nullptr;
    int flags = SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE | SQLITE_OPEN_URI | SQLITE_OPEN_NOMUTEX;
    int rc = sqlite3_open_v2(path.c_str(), &handle, flags, nullptr);
    // A failed open usually still yields a handle, which holds the message and has to be closed.
    // Without one, the text comes from the code alone.
    if (rc != SQLITE_OK) {
        std::string message = handle ? sqlite3_errmsg(handle) : sqlite3_errstr(rc);
        if (handle)
            sqlite3_close_v2(handle);
        return make_error(message);
    }
    sqlite3_extended_result_codes(handle, 1);
    // Waits up to 5000 ms for a lock held by another connection before reporting busy.
    sqlite3_busy_timeout(handle, 5000);
    return Connection(handle);
}

VoidResult Connection::exec(const char* sql)
{
    char* message = nullptr;
    if (sqlite3_exec(m_handle, sql, nullptr, nullptr, &message) != SQLITE_OK) {
        // SQLite allocates the message, so it is copied first and then freed; sqlite3_free accepts
        // null.
        std::string text = message ? message : last_error();
        sqlite3_free(message);
        return make_error(text);
    }
    return {};
}

Result<Statement> Statement::prepare(Connection& conn, std::string_view sql)
{
    Statement statement;
    statement.m_db = conn.get();
    int rc = sqlite3_prepare_v2(conn.get(), sql.data(), static_cast<int>(sql.size()), &statement.m_stmt, nullptr);
    if (rc != SQLITE_OK)
        return make_error(conn.last_error());
    return statement;
}

Statement& Statement::bind(int index, std::string_view text)
{
    // An empty view may have a null data pointer, which SQLite would store as NULL.
    static const char empty[] = "";
    // SQLITE_TRANSIENT makes SQLite copy the bytes, so the caller's text may go away before the
    // first step.
    sqlite3_bind_text64(m_stmt, index, text.data() ? text.data() : empty, text.size(), SQLITE_TRANSIENT, SQLITE_UTF8);
    return *this;
}

Statement& Statement::bind(int index, int64_t value)
{
    sqlite3_bind_int64(m_stmt, index, value);
    return *this;
}

Statement& Statement::bind(int index, double value)
{
    sqlite3_bind_double(m_stmt, index, value);
    return *this;
}

Statement& Statement::bind_null(int index)
{
    sqlite3_bind_null(m_stmt, index);
    return *this;
}

Result<bool> Statement::step()
{
    int rc = sqlite3_step(m_stmt);
    if (rc == SQLITE_ROW)
        return true;
    if (rc == SQLITE_DONE)
        return false;
    return make_error(sqlite3_errmsg(m_db));
}

VoidResult Statement::run()
{
    while (true) {
        auto row = step();
        if (!row)
            return make_error(row.error());
        if (!*row)
            return {};
    }
}

void Statement::reset()
{
    // sqlite3_reset keeps the bound values; clearing them makes each parameter NULL until it is
    // bound again.
    sqlite3_reset(m_stmt);
    sqlite3_clear_bindings(m_stmt);
}

std::string Statement::text(int column) const
{
    // Fetched before the byte count, because this call may convert the value and change its
    // length. Using the count keeps embedded zero bytes.
    auto* data = reinterpret_cast<const char*>(sqlite3_column_text(m_stmt, column));
    if (!data)
        return {};
    return std::string(data, static_cast<size_t>(sqlite3_column_bytes(m_stmt, column)));
}

std::optional<std::string> Statement::opt_text(int column) const
{
    if (is_null(column))
        return std::nullopt;
    return text(column);
}

std::optional<int64_t> Statement::opt_int64(int column) const
{
    if (is_null(column))
        return std::nullopt;
    return int64(column);
}

Result<Transaction> Transaction::begin(Connection& conn, BeginMode mode)
{
    TRY_VOID(conn.exec(mode == BeginMode::Immediate ? "BEGIN IMMEDIATE" : "BEGIN DEFERRED"));
    return Transaction(conn);
}

Transaction::~Transaction()
{
    // After commit() or a move the pointer is null and nothing is rolled back. A destructor cannot
    // return an error, so the result is dropped.
    if (m_conn)
        (void)m_conn->exec("ROLLBACK");
}

VoidResult Transaction::commit()
{
    // Cleared before COMMIT runs, so the destructor adds no second rollback and a repeated
    // commit() gets the error below.
    auto* conn = std::exchange(m_conn, nullptr);
    if (!conn)
        return make_error("transaction already finished");
    auto result = conn->exec("COMMIT");
    // A failed COMMIT can leave the transaction open, which would make the next BEGIN fail. The
    // caller still receives the commit's error, not the rollback's.
    if (!result)
        (void)conn->exec("ROLLBACK");
    return result;
}

}
