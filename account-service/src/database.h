#pragma once

#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <filesystem>
#include <memory>
#include <mutex>
#include <optional>
#include <stdexcept>
#include <string>
#include <string_view>
#include <type_traits>
#include <variant>
#include <vector>

namespace kestrium::account {

// A failure of the database itself (disk full, corrupt file, the server
// gone): the one exception the service expects to see. The route runner
// turns it into the service-failure answer; nothing else catches it but a
// transaction rolling back on its way out.
struct DatabaseError : std::runtime_error {
    using std::runtime_error::runtime_error;
};

// The database did not answer in time (a hung or unreachable server, or
// no connection came free): the service answers 503 rather than wait.
struct DatabaseUnavailable : DatabaseError {
    using DatabaseError::DatabaseError;
};

enum class Engine { sqlite, postgresql };

using SqlValue = std::variant<std::nullptr_t, std::int64_t, double, std::string>;

// What one statement gave back: its rows, each column as text (SQL NULL as
// nullopt), and how many rows it inserted, updated or deleted.
struct SqlRows {
    std::vector<std::vector<std::optional<std::string>>> rows;
    std::int64_t changed = 0;
};

class Connection;

// One statement with `?` placeholders, written once for both engines. It
// runs at the first step() or run(); rows are read from what it returned.
class Statement {
public:
    Statement(Connection& connection, std::string_view sql) : connection_(connection), sql_(sql) {}

    Statement& bind(int index, std::string_view text) { return set(index, std::string(text)); }
    Statement& bind(int index, const char* text) { return bind(index, std::string_view(text)); }
    Statement& bind(int index, const std::string& text) { return bind(index, std::string_view(text)); }
    Statement& bind(int index, std::int64_t number) { return set(index, number); }
    Statement& bind(int index, int number) { return set(index, static_cast<std::int64_t>(number)); }
    Statement& bind(int index, double number) { return set(index, number); }
    Statement& bind(int index, std::nullptr_t) { return set(index, nullptr); }
    Statement& bind(int index, const std::optional<std::string>& text) {
        return text ? bind(index, std::string_view(*text)) : bind(index, nullptr);
    }
    Statement& bind(int index, const std::optional<std::int64_t>& number) {
        return number ? bind(index, *number) : bind(index, nullptr);
    }

    template <class... Values>
    Statement& bind_all(const Values&... values) {
        int index = 0;
        (bind(++index, values), ...);
        return *this;
    }

    // True while there is a row to read.
    bool step();
    // Runs a statement for its effect; the number of rows it changed.
    std::int64_t run();

    bool is_null(int column) const { return !cell(column).has_value(); }
    std::string text(int column) const { return cell(column).value_or(std::string()); }
    std::optional<std::string> optional_text(int column) const { return cell(column); }
    std::int64_t integer(int column) const;
    double real(int column) const;

private:
    Statement& set(int index, SqlValue value);
    void execute();
    const std::optional<std::string>& cell(int column) const;

    Connection& connection_;
    std::string sql_;
    std::vector<SqlValue> values_;
    std::optional<SqlRows> result_;
    std::size_t next_row_ = 0;
};

// One connection to either engine. Not shared between threads: the Database
// lends each to one caller at a time.
class Connection {
public:
    virtual ~Connection() = default;
    virtual Engine engine() const = 0;

    Statement prepare(std::string_view sql) { return Statement(*this, sql); }
    // One statement with `?` placeholders and its values.
    virtual SqlRows execute(std::string_view sql, const std::vector<SqlValue>& values) = 0;
    // SQL text without parameters, possibly several statements.
    virtual void exec(const std::string& sql) = 0;

    // Until the transaction ends, the caller's writes to this user's rows are
    // the only ones, on every instance that shares the database: for writes
    // that depend on what the user's earlier rows say (the consent chain,
    // counts under a limit).
    virtual void lock_user(const std::string& user_id) = 0;

    // Runs f inside a transaction, rolling back when f throws.
    template <class F>
    decltype(auto) transaction(F&& f) {
        begin();
        try {
            if constexpr (std::is_void_v<decltype(f())>) {
                f();
                commit();
            } else {
                auto result = f();
                commit();
                return result;
            }
        } catch (...) {
            rollback();
            throw;
        }
    }

    // Called by the Database before lending the connection out: reconnects
    // one whose server went away, so one failed request does not fail all
    // that follow.
    virtual void make_ready() {}

protected:
    virtual void begin() = 0;
    virtual void commit() = 0;
    virtual void rollback() noexcept = 0;
};

std::unique_ptr<Connection> open_sqlite_connection(const std::filesystem::path& file);
// timeout bounds the connection attempt and each statement's answer.
std::unique_ptr<Connection> open_postgresql_connection(const std::string& url,
                                                       std::chrono::seconds timeout = std::chrono::seconds(10));

// The service's connections. SQLite: one file in WAL mode, one connection
// that callers take turns on. PostgreSQL: a pool, each caller lent its own
// connection. Brought to the newest schema when opened.
class Database {
public:
    static std::unique_ptr<Database> open_sqlite(const std::filesystem::path& file);
    // timeout bounds connecting, each statement, and the wait for a free
    // connection.
    static std::unique_ptr<Database> open_postgresql(const std::string& url, int connections,
                                                     std::chrono::seconds timeout);

    // wait: how long a caller waits for a free connection; zero waits as
    // long as it takes (the embedded file, whose one connection is local).
    explicit Database(std::vector<std::unique_ptr<Connection>> connections,
                      std::chrono::milliseconds wait = std::chrono::milliseconds(0));
    Database(const Database&) = delete;
    Database& operator=(const Database&) = delete;

    template <class F>
    decltype(auto) use(F&& f) {
        Lease lease(*this);
        return f(lease.connection);
    }

    Engine engine() const { return engine_; }
    int schema_version();

private:
    struct Lease {
        explicit Lease(Database& database) : database(database), connection(database.take()) {}
        ~Lease() { database.give_back(connection); }
        Lease(const Lease&) = delete;
        Lease& operator=(const Lease&) = delete;
        Database& database;
        Connection& connection;
    };

    Connection& take();
    void give_back(Connection& connection);

    std::vector<std::unique_ptr<Connection>> connections_;
    std::vector<Connection*> idle_;
    std::mutex mutex_;
    std::condition_variable returned_;
    Engine engine_;
    std::chrono::milliseconds wait_;
};

}  // namespace kestrium::account
