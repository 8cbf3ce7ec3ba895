/*
 * Runs SQL on PostgreSQL through libpq, behind the Connection interface. A statement's text gets
 * numbered placeholders, is prepared on the server under a short name and then run with its values
 * sent as text; the results come back as text and are copied into SqlRows. Results that go through
 * check turn a failure into a DatabaseError. Prepared names and session settings live as long as
 * one server session, so a reconnect in make_ready forgets the names and applies the settings
 * again.
 */
#include <libpq-fe.h>

#include <cstdio>
#include <unordered_map>

#include "database.h"

namespace kestrium::account {
namespace {

using PgResult = std::unique_ptr<PGresult, void (*)(PGresult*)>;

// `?` placeholders become `$1`, `$2`, ... outside quoted text, so one
// statement text serves both engines.
std::string numbered_placeholders(std::string_view sql) {
    std::string out;
    out.reserve(sql.size() + 16);
    int next = 0;
    char quote = 0;
    // `a = ? AND b = '?'` becomes `a = $1 AND b = '?'`. A doubled quote inside quoted text closes
    // and reopens it at once, so the state is right again after the pair.
    for (const char c : sql) {
        if (quote) {
            if (c == quote) quote = 0;
            out += c;
        } else if (c == '\'' || c == '"') {
            quote = c;
            out += c;
        } else if (c == '?') {
            out += '$' + std::to_string(++next);
        } else {
            out += c;
        }
    }
    return out;
}

class PostgresqlConnection final : public Connection {
public:
    explicit PostgresqlConnection(const std::string& url) : connection_(PQconnectdb(url.c_str())) {
        if (!connection_ || PQstatus(connection_) != CONNECTION_OK) {
            // The message is copied before PQfinish frees the connection that owns it. The
            // destructor does not run when a constructor throws, so the connection has to be
            // closed here. PQconnectdb gives null only when it cannot allocate.
            const std::string message = connection_ ? PQerrorMessage(connection_) : "out of memory";
            PQfinish(connection_);
            connection_ = nullptr;
            throw DatabaseError("connect to PostgreSQL: " + message);
        }
        prepare_session();
    }
    ~PostgresqlConnection() override { PQfinish(connection_); }

    Engine engine() const override { return Engine::postgresql; }

    SqlRows execute(std::string_view sql, const std::vector<SqlValue>& values) override {
        const std::string& name = prepared_name(sql);
        // Sized once up front: pointers refers into these strings, and growing the vector would
        // move them and leave the pointers dangling.
        std::vector<std::string> texts(values.size());
        std::vector<const char*> pointers(values.size(), nullptr);
        for (std::size_t i = 0; i < values.size(); ++i) {
            if (const auto* text = std::get_if<std::string>(&values[i])) {
                texts[i] = *text;
            } else if (const auto* number = std::get_if<std::int64_t>(&values[i])) {
                texts[i] = std::to_string(*number);
            } else if (const auto* real = std::get_if<double>(&values[i])) {
                char buffer[40];
                // Seventeen significant digits bring any finite double back to the same value when
                // the server parses it.
                std::snprintf(buffer, sizeof buffer, "%.17g", *real);
                texts[i] = buffer;
            } else {
                // The pointer stays null, which libpq sends as SQL NULL.
                continue;
            }
            pointers[i] = texts[i].c_str();
        }
        // The null length and format arrays mean that all parameters are zero-terminated text, and
        // the final 0 asks for text results.
        PgResult result(PQexecPrepared(connection_, name.c_str(), static_cast<int>(values.size()), pointers.data(),
                                       nullptr, nullptr, 0),
                        PQclear);
        check(result.get(), "run");
        SqlRows rows;
        const int count = PQntuples(result.get());
        const int columns = PQnfields(result.get());
        rows.rows.reserve(static_cast<std::size_t>(count));
        for (int r = 0; r < count; ++r) {
            auto& row = rows.rows.emplace_back();
            row.reserve(static_cast<std::size_t>(columns));
            for (int c = 0; c < columns; ++c) {
                if (PQgetisnull(result.get(), r, c)) {
                    // A default value stands for NULL, which PQgetvalue alone would show as an
                    // empty string.
                    row.emplace_back();
                } else {
                    row.emplace_back(std::string(PQgetvalue(result.get(), r, c),
                                                 static_cast<std::size_t>(PQgetlength(result.get(), r, c))));
                }
            }
        }
        const char* changed = PQcmdTuples(result.get());
        // PQcmdTuples gives an empty string for commands that have no row count, and std::stoll
        // would throw on that.
        rows.changed = *changed ? std::stoll(changed) : 0;
        return rows;
    }

    // Sends the text as it stands, without numbering placeholders. Unlike a prepared statement it
    // may hold several statements separated by semicolons.
    void exec(const std::string& sql) override {
        PgResult result(PQexec(connection_, sql.c_str()), PQclear);
        check(result.get(), "exec");
    }

    void lock_user(const std::string& user_id) override {
        // The row lock lasts until the surrounding transaction ends, so this needs an open
        // transaction to hold anyone back. An id with no row locks nothing.
        prepare("SELECT id FROM users WHERE id = ? FOR UPDATE").bind_all(user_id).run();
    }

    void make_ready() override {
        if (PQstatus(connection_) != CONNECTION_OK) {
            // The new session knows none of the old prepared names. Keeping them would make
            // prepared_name hand out names the server rejects.
            prepared_.clear();
            PQreset(connection_);
            if (PQstatus(connection_) != CONNECTION_OK) {
                throw DatabaseError(std::string("reconnect to PostgreSQL: ") + PQerrorMessage(connection_));
            }
            prepare_session();
        }
        // A transaction left open or failed by earlier use is ended here, so the next BEGIN starts
        // from an idle connection.
        if (PQtransactionStatus(connection_) != PQTRANS_IDLE) rollback();
    }

protected:
    void begin() override { exec("BEGIN"); }
    void commit() override {
        PgResult result(PQexec(connection_, "COMMIT"), PQclear);
        check(result.get(), "commit");
        // COMMIT of a transaction that failed answers ROLLBACK, not an error.
        if (std::string_view(PQcmdStatus(result.get())) != "COMMIT") throw DatabaseError("commit: rolled back");
    }
    // PQclear accepts null and the outcome is dropped, which lets this run while another error is
    // being handled.
    void rollback() noexcept override { PQclear(PQexec(connection_, "ROLLBACK")); }

private:
    void prepare_session() {
        // Notices ("already exists, skipping") are not the service's news.
        exec("SET client_min_messages = warning");
    }

    void check(PGresult* result, std::string_view what) {
        // libpq returns a null result when it could not send the command or ran out of memory; the
        // reason is then in the connection's message, used below.
        const auto status = result ? PQresultStatus(result) : PGRES_FATAL_ERROR;
        if (status == PGRES_COMMAND_OK || status == PGRES_TUPLES_OK) return;
        std::string message = result ? PQresultErrorMessage(result) : "";
        if (message.empty()) message = PQerrorMessage(connection_);
        while (!message.empty() && message.back() == '\n') message.pop_back();
        throw DatabaseError(std::string(what) + ": " + message);
    }

    // Each statement text is parsed by the server once per connection.
    const std::string& prepared_name(std::string_view sql) {
        // The key is the text with its `?` marks, so a repeated statement skips both the rewriting
        // and the round trip to prepare it.
        const auto found = prepared_.find(std::string(sql));
        if (found != prepared_.end()) return found->second;
        // Entries are removed only all together, so the count gives a fresh name: k1, then k2. A
        // failed prepare throws before the entry is stored, and its number is used again.
        std::string name = "k" + std::to_string(prepared_.size() + 1);
        PgResult result(PQprepare(connection_, name.c_str(), numbered_placeholders(sql).c_str(), 0, nullptr), PQclear);
        check(result.get(), "prepare");
        // References to map values survive rehashing, so execute can keep this one until the map
        // is cleared.
        return prepared_.emplace(std::string(sql), std::move(name)).first->second;
    }

    PGconn* connection_ = nullptr;
    std::unordered_map<std::string, std::string> prepared_;
};

}  // namespace

std::unique_ptr<Connection> open_postgresql_connection(const std::string& url) {
    return std::make_unique<PostgresqlConnection>(url);
}

}  // namespace kestrium::account
