#pragma once

#include <sqlite3.h>

#include <cstdint>
#include <filesystem>
#include <mutex>
#include <optional>
#include <stdexcept>
#include <string>
#include <string_view>

namespace kestrium::account {

// A failure of the database itself (disk full, corrupt file): the one
// exception the service expects to see. The route runner turns it into the
// service-failure answer; nothing else catches it but a transaction rolling
// back on its way out.
struct DatabaseError : std::runtime_error {
    using std::runtime_error::runtime_error;
};

class Statement {
public:
    Statement(sqlite3* db, std::string_view sql);
    ~Statement();
    Statement(const Statement&) = delete;
    Statement& operator=(const Statement&) = delete;

    Statement& bind(int index, std::string_view text);
    Statement& bind(int index, const char* text) { return bind(index, std::string_view(text)); }
    Statement& bind(int index, const std::string& text) { return bind(index, std::string_view(text)); }
    Statement& bind(int index, std::int64_t number);
    Statement& bind(int index, int number) { return bind(index, static_cast<std::int64_t>(number)); }
    Statement& bind(int index, double number);
    Statement& bind(int index, std::nullptr_t);
    Statement& bind(int index, const std::optional<std::string>& text);

    template <class... Values>
    Statement& bind_all(const Values&... values) {
        int index = 0;
        (bind(++index, values), ...);
        return *this;
    }

    // True while there is a row to read.
    bool step();
    // Runs a statement that returns no rows.
    void run() {
        while (step()) {
        }
    }

    bool is_null(int column) const;
    std::string text(int column) const;
    std::optional<std::string> optional_text(int column) const;
    std::int64_t integer(int column) const;
    double real(int column) const;

private:
    sqlite3* db_;
    sqlite3_stmt* statement_ = nullptr;
};

class Connection {
public:
    explicit Connection(sqlite3* db) : db_(db) {}
    Statement prepare(std::string_view sql) { return Statement(db_, sql); }
    void exec(const std::string& sql);
    std::int64_t changes() const { return sqlite3_changes64(db_); }

    // Runs f inside BEGIN IMMEDIATE ... COMMIT, rolling back when f throws.
    template <class F>
    decltype(auto) transaction(F&& f) {
        exec("BEGIN IMMEDIATE");
        try {
            if constexpr (std::is_void_v<decltype(f())>) {
                f();
                exec("COMMIT");
            } else {
                auto result = f();
                exec("COMMIT");
                return result;
            }
        } catch (...) {
            sqlite3_exec(db_, "ROLLBACK", nullptr, nullptr, nullptr);
            throw;
        }
    }

private:
    sqlite3* db_;
};

// One SQLite file in WAL mode with foreign keys on, brought to the newest
// schema when opened. Callers take turns on the one connection.
class Database {
public:
    explicit Database(const std::filesystem::path& file);
    ~Database();
    Database(const Database&) = delete;
    Database& operator=(const Database&) = delete;

    template <class F>
    decltype(auto) use(F&& f) {
        std::lock_guard lock(mutex_);
        Connection connection(db_);
        return f(connection);
    }

    int schema_version();

private:
    sqlite3* db_ = nullptr;
    std::mutex mutex_;
};

}  // namespace kestrium::account
