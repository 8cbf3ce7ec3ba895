/*
 * Runs SQL on one SQLite file behind the Connection interface. execute prepares a statement, binds
 * its values, copies the rows out as text and finalises the statement before returning, so no
 * cursor stays open between calls; exec runs plain SQL without values. Failed statements go
 * through raise, which throws DatabaseError with SQLite's own message, except in rollback.
 */
#include <sqlite3.h>

#include "database.h"

namespace kestrium::account {
namespace {

class SqliteConnection final : public Connection {
public:
    explicit SqliteConnection(const std::filesystem::path& file) {
        if (sqlite3_open_v2(file.c_str(), &db_, SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE | SQLITE_OPEN_FULLMUTEX,
                            nullptr) != SQLITE_OK) {
            // SQLite usually hands back a handle even when opening fails, and the message lives in
            // it, so it is read before closing. The destructor does not run when a constructor
            // throws, hence the close here.
            const std::string message = db_ ? sqlite3_errmsg(db_) : "out of memory";
            sqlite3_close(db_);
            throw DatabaseError("open " + file.string() + ": " + message);
        }
        sqlite3_busy_timeout(db_, 5000);
        exec("PRAGMA journal_mode=WAL");
        exec("PRAGMA foreign_keys=ON");
        exec("PRAGMA synchronous=NORMAL");
    }
    ~SqliteConnection() override { sqlite3_close(db_); }

    Engine engine() const override { return Engine::sqlite; }

    SqlRows execute(std::string_view sql, const std::vector<SqlValue>& values) override {
        sqlite3_stmt* statement = nullptr;
        if (sqlite3_prepare_v2(db_, sql.data(), static_cast<int>(sql.size()), &statement, nullptr) != SQLITE_OK) {
            raise("prepare");
        }
        // Finalised on every way out, the throwing ones included.
        const std::unique_ptr<sqlite3_stmt, int (*)(sqlite3_stmt*)> owned(statement, sqlite3_finalize);
        for (std::size_t i = 0; i < values.size(); ++i) bind(statement, static_cast<int>(i + 1), values[i]);
        SqlRows result;
        for (;;) {
            const int code = sqlite3_step(statement);
            if (code == SQLITE_DONE) break;
            if (code != SQLITE_ROW) raise("step");
            auto& row = result.rows.emplace_back();
            for (int column = 0; column < sqlite3_column_count(statement); ++column) {
                // The type is asked first: reading as text may convert the value, and a NULL would
                // come back as a null pointer.
                if (sqlite3_column_type(statement, column) == SQLITE_NULL) {
                    row.emplace_back();
                    continue;
                }
                const auto* data = sqlite3_column_text(statement, column);
                row.emplace_back(std::string(reinterpret_cast<const char*>(data),
                                             static_cast<std::size_t>(sqlite3_column_bytes(statement, column))));
            }
        }
        // SQLite keeps the count of the last write, so a SELECT after a three-row DELETE would
        // report 3 without this test.
        result.changed = sqlite3_stmt_readonly(statement) ? 0 : sqlite3_changes64(db_);
        return result;
    }

    void exec(const std::string& sql) override {
        if (sqlite3_exec(db_, sql.c_str(), nullptr, nullptr, nullptr) != SQLITE_OK) raise("exec");
    }

    // BEGIN IMMEDIATE already makes every transaction the only writer.
    void lock_user(const std::string&) override {}

protected:
    // Taking the write lock up front puts the wait here, rather than at a first write after reads,
    // where SQLite can refuse at once.
    void begin() override { exec("BEGIN IMMEDIATE"); }
    void commit() override { exec("COMMIT"); }
    // Ignores the result: SQLite may already have rolled back after an error, and a throw from
    // noexcept would end the process.
    void rollback() noexcept override { sqlite3_exec(db_, "ROLLBACK", nullptr, nullptr, nullptr); }

private:
    [[noreturn]] void raise(std::string_view what) {
        throw DatabaseError(std::string(what) + ": " + sqlite3_errmsg(db_));
    }

    void bind(sqlite3_stmt* statement, int index, const SqlValue& value) {
        int code = SQLITE_OK;
        if (const auto* text = std::get_if<std::string>(&value)) {
            // SQLITE_TRANSIENT makes SQLite copy the text, so the binding does not depend on the
            // string's lifetime.
            code = sqlite3_bind_text(statement, index, text->data(), static_cast<int>(text->size()), SQLITE_TRANSIENT);
        } else if (const auto* number = std::get_if<std::int64_t>(&value)) {
            code = sqlite3_bind_int64(statement, index, *number);
        } else if (const auto* real = std::get_if<double>(&value)) {
            code = sqlite3_bind_double(statement, index, *real);
        } else {
            code = sqlite3_bind_null(statement, index);
        }
        if (code != SQLITE_OK) raise("bind");
    }

    sqlite3* db_ = nullptr;
};

}  // namespace

std::unique_ptr<Connection> open_sqlite_connection(const std::filesystem::path& file) {
    return std::make_unique<SqliteConnection>(file);
}

}  // namespace kestrium::account
