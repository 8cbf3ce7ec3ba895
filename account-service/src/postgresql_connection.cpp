#include <libpq-fe.h>
#include <poll.h>

#include <cerrno>
#include <chrono>
#include <cstdio>
#include <unordered_map>

#include "database.h"
#include "service_config.h"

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
    PostgresqlConnection(std::string url, std::chrono::seconds timeout) : url_(std::move(url)), timeout_(timeout) {
        connect();
    }
    ~PostgresqlConnection() override { PQfinish(connection_); }

    Engine engine() const override { return Engine::postgresql; }

    SqlRows execute(std::string_view sql, const std::vector<SqlValue>& values) override {
        const std::string& name = prepared_name(sql);
        std::vector<std::string> texts(values.size());
        std::vector<const char*> pointers(values.size(), nullptr);
        for (std::size_t i = 0; i < values.size(); ++i) {
            if (const auto* text = std::get_if<std::string>(&values[i])) {
                texts[i] = *text;
            } else if (const auto* number = std::get_if<std::int64_t>(&values[i])) {
                texts[i] = std::to_string(*number);
            } else if (const auto* real = std::get_if<double>(&values[i])) {
                char buffer[40];
                std::snprintf(buffer, sizeof buffer, "%.17g", *real);
                texts[i] = buffer;
            } else {
                continue;
            }
            pointers[i] = texts[i].c_str();
        }
        PgResult result = answer(PQsendQueryPrepared(connection_, name.c_str(), static_cast<int>(values.size()),
                                                     pointers.data(), nullptr, nullptr, 0),
                                 "run");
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
                    row.emplace_back();
                } else {
                    row.emplace_back(std::string(PQgetvalue(result.get(), r, c),
                                                 static_cast<std::size_t>(PQgetlength(result.get(), r, c))));
                }
            }
        }
        const char* changed = PQcmdTuples(result.get());
        rows.changed = *changed ? std::stoll(changed) : 0;
        return rows;
    }

    void exec(const std::string& sql) override {
        PgResult result = answer(PQsendQuery(live(), sql.c_str()), "exec");
        check(result.get(), "exec");
    }

    void lock_user(const std::string& user_id) override {
        // The row lock lasts until the surrounding transaction ends, so this needs an open
        // transaction to hold anyone back. An id with no row locks nothing.
        prepare("SELECT id FROM users WHERE id = ? FOR UPDATE").bind_all(user_id).run();
    }

    void make_ready() override {
        if (!connection_ || PQstatus(connection_) != CONNECTION_OK) {
            // A fresh connection rather than PQreset: one dropped for not
            // answering may have left its socket mid-reply.
            PQfinish(connection_);
            connection_ = nullptr;
            prepared_.clear();
            connect();
        }
        if (PQtransactionStatus(connection_) != PQTRANS_IDLE) rollback();
    }

protected:
    void begin() override { exec("BEGIN"); }
    void commit() override {
        PgResult result = answer(PQsendQuery(live(), "COMMIT"), "commit");
        check(result.get(), "commit");
        // COMMIT of a transaction that failed answers ROLLBACK, not an error.
        if (std::string_view(PQcmdStatus(result.get())) != "COMMIT") throw DatabaseError("commit: rolled back");
    }
    void rollback() noexcept override {
        if (!connection_) return;  // dropped: the server ends the transaction with it
        try {
            answer(PQsendQuery(connection_, "ROLLBACK"), "rollback");
        } catch (const DatabaseError&) {
        }
    }

private:
    void connect() {
        // The URL's own connect_timeout, if it has one, comes after ours and
        // wins; libpq's own limit covers the whole start-up exchange.
        const std::string seconds = std::to_string(timeout_.count());
        const char* keywords[] = {"connect_timeout", "dbname", nullptr};
        const char* values[] = {seconds.c_str(), url_.c_str(), nullptr};
        connection_ = PQconnectdbParams(keywords, values, 1);
        if (!connection_ || PQstatus(connection_) != CONNECTION_OK) {
            const std::string message = connection_ ? PQerrorMessage(connection_) : "out of memory";
            PQfinish(connection_);
            connection_ = nullptr;
            // libpq quotes parts of the URL it could not take, password too.
            throw DatabaseUnavailable("connect to PostgreSQL: " + scrubbed(trimmed(message), url_));
        }
        PQsetnonblocking(connection_, 1);
        prepare_session();
    }

    void prepare_session() {
        // Notices ("already exists, skipping") are not the service's news.
        // The server gives up on a statement when we would have.
        exec("SET client_min_messages = warning; SET statement_timeout = " +
             std::to_string(std::chrono::milliseconds(timeout_).count()));
    }

    PGconn* live() {
        if (!connection_) throw DatabaseUnavailable("PostgreSQL connection was dropped");
        return connection_;
    }

    // The outcome of what was just sent (the first failure, else the last
    // result), waiting no longer than the time-out. A server that does not
    // answer in time (stopped, or its machine gone) costs this connection:
    // it is closed, and the next lease opens a new one.
    PgResult answer(int sent, std::string_view what) {
        PgResult last(nullptr, PQclear);
        PgResult failed(nullptr, PQclear);
        if (!sent) return last;  // check() reports PQerrorMessage
        const auto deadline = std::chrono::steady_clock::now() + timeout_;
        for (int flushed = PQflush(connection_); flushed != 0; flushed = PQflush(connection_)) {
            if (flushed < 0) return last;
            wait_for_socket(POLLIN | POLLOUT, deadline, what);
            if (!PQconsumeInput(connection_)) return last;
        }
        for (;;) {
            while (PQisBusy(connection_)) {
                wait_for_socket(POLLIN, deadline, what);
                if (!PQconsumeInput(connection_)) return failed ? std::move(failed) : std::move(last);
            }
            PGresult* next = PQgetResult(connection_);
            if (!next) break;
            const auto status = PQresultStatus(next);
            if (!failed && status != PGRES_COMMAND_OK && status != PGRES_TUPLES_OK) {
                failed.reset(next);
            } else {
                last.reset(next);
            }
        }
        return failed ? std::move(failed) : std::move(last);
    }

    void wait_for_socket(short events, std::chrono::steady_clock::time_point deadline, std::string_view what) {
        for (;;) {
            const auto left =
                std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
            pollfd descriptor{PQsocket(connection_), events, 0};
            const int ready = left.count() > 0 ? ::poll(&descriptor, 1, static_cast<int>(left.count())) : 0;
            if (ready > 0) return;
            if (ready < 0 && errno == EINTR) continue;
            PQfinish(connection_);
            connection_ = nullptr;
            prepared_.clear();
            throw DatabaseUnavailable(std::string(what) + ": PostgreSQL did not answer within " +
                                      std::to_string(timeout_.count()) + " s");
        }
    }

    static std::string trimmed(std::string message) {
        while (!message.empty() && (message.back() == '\n' || message.back() == ' ')) message.pop_back();
        return message;
    }

    void check(PGresult* result, std::string_view what) {
        const auto status = result ? PQresultStatus(result) : PGRES_FATAL_ERROR;
        if (status == PGRES_COMMAND_OK || status == PGRES_TUPLES_OK) return;
        std::string message = result ? PQresultErrorMessage(result) : "";
        if (message.empty() && connection_) message = PQerrorMessage(connection_);
        if (connection_ && PQstatus(connection_) != CONNECTION_OK) {
            throw DatabaseUnavailable(std::string(what) + ": " + scrubbed(trimmed(message), url_));
        }
        throw DatabaseError(std::string(what) + ": " + scrubbed(trimmed(message), url_));
    }

    // Each statement text is parsed by the server once per connection.
    const std::string& prepared_name(std::string_view sql) {
        const auto found = prepared_.find(std::string(sql));
        if (found != prepared_.end()) return found->second;
        std::string name = "k" + std::to_string(prepared_.size() + 1);
        PgResult result =
            answer(PQsendPrepare(live(), name.c_str(), numbered_placeholders(sql).c_str(), 0, nullptr), "prepare");
        check(result.get(), "prepare");
        return prepared_.emplace(std::string(sql), std::move(name)).first->second;
    }

    std::string url_;
    std::chrono::seconds timeout_;
    PGconn* connection_ = nullptr;
    std::unordered_map<std::string, std::string> prepared_;
};

}  // namespace

std::unique_ptr<Connection> open_postgresql_connection(const std::string& url, std::chrono::seconds timeout) {
    return std::make_unique<PostgresqlConnection>(url, timeout);
}

}  // namespace kestrium::account
