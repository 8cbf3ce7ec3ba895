#include "database.h"

#include <charconv>

#include "schema.h"

namespace kestrium::account {

Statement& Statement::set(int index, SqlValue value) {
    // Placeholders count from 1 and values_ from 0. Binding index 3 first grows values_ to three
    // entries, the skipped two holding nullptr.
    const auto position = static_cast<std::size_t>(index - 1);
    if (values_.size() <= position) values_.resize(position + 1);
    values_[position] = std::move(value);
    return *this;
}

void Statement::execute() {
    // The stored result keeps a later step() or run() from sending the statement again, which
    // would repeat a write.
    if (!result_) result_ = connection_.execute(sql_, values_);
}

bool Statement::step() {
    // The first step stays on row 0 and later ones advance: with two rows, three calls give true,
    // true, false.
    const bool first = !result_;
    execute();
    if (!first) ++next_row_;
    return next_row_ < result_->rows.size();
}

std::int64_t Statement::run() {
    execute();
    return result_->changed;
}

const std::optional<std::string>& Statement::cell(int column) const {
    if (!result_ || next_row_ >= result_->rows.size()) throw DatabaseError("read past the last row");
    const auto& row = result_->rows[next_row_];
    if (static_cast<std::size_t>(column) >= row.size()) throw DatabaseError("read past the last column");
    return row[static_cast<std::size_t>(column)];
}

std::int64_t Statement::integer(int column) const {
    const auto& value = cell(column);
    if (!value) return 0;
    std::int64_t number = 0;
    const auto [end, error] = std::from_chars(value->data(), value->data() + value->size(), number);
    // Both engines print whole numbers plainly; anything else is a column
    // read as the wrong type, a fault of ours.
    if (error != std::errc() || end != value->data() + value->size()) {
        throw DatabaseError("not a whole number: " + *value);
    }
    return number;
}

double Statement::real(int column) const {
    const auto& value = cell(column);
    return value ? std::stod(*value) : 0.0;
}

Database::Database(std::vector<std::unique_ptr<Connection>> connections, std::chrono::milliseconds wait)
    : connections_(std::move(connections)), engine_(connections_.at(0)->engine()), wait_(wait) {
    for (const auto& connection : connections_) idle_.push_back(connection.get());
}

Connection& Database::take() {
    Connection* connection = nullptr;
    {
        std::unique_lock lock(mutex_);
        const auto free = [&] { return !idle_.empty(); };
        if (wait_.count() == 0) {
            returned_.wait(lock, free);
        } else if (!returned_.wait_for(lock, wait_, free)) {
            // Every connection is held, most likely by requests waiting on a
            // server that does not answer: more waiters would only pile up.
            throw DatabaseUnavailable("no database connection came free within " +
                                      std::to_string(std::chrono::duration_cast<std::chrono::seconds>(wait_).count()) +
                                      " s");
        }
        connection = idle_.back();
        idle_.pop_back();
    }
    try {
        connection->make_ready();
    } catch (...) {
        give_back(*connection);
        throw;
    }
    return *connection;
}

void Database::give_back(Connection& connection) {
    {
        std::lock_guard lock(mutex_);
        idle_.push_back(&connection);
    }
    returned_.notify_one();
}

std::unique_ptr<Database> Database::open_sqlite(const std::filesystem::path& file) {
    std::vector<std::unique_ptr<Connection>> connections;
    connections.push_back(open_sqlite_connection(file));
    migrate(*connections.front());
    return std::make_unique<Database>(std::move(connections));
}

std::unique_ptr<Database> Database::open_postgresql(const std::string& url, int count, std::chrono::seconds timeout) {
    std::vector<std::unique_ptr<Connection>> connections;
    connections.push_back(open_postgresql_connection(url, timeout));
    migrate(*connections.front());
    while (static_cast<int>(connections.size()) < count)
        connections.push_back(open_postgresql_connection(url, timeout));
    return std::make_unique<Database>(std::move(connections), timeout);
}

int Database::schema_version() {
    return use([](Connection& connection) { return current_schema_version(connection); });
}

}  // namespace kestrium::account
