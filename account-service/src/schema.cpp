/*
 * Brings a database up to the newest migration of its engine. The version is the number of
 * migrations applied, so the one at index n takes version n to n + 1. SQLite keeps that number in
 * user_version, PostgreSQL as rows in schema_migrations, a table migrate has to create before
 * current_schema_version can read it.
 */
#include "schema.h"

#include "account_migrations.h"

namespace kestrium::account {
namespace {

// Any fixed number: the advisory lock that one starting instance holds while
// it migrates.
constexpr std::int64_t migration_lock = 0x4b657374;

std::string_view migration(Engine engine, int version) {
    const auto index = static_cast<std::size_t>(version);
    // at() throws for a version outside the list instead of reading past it.
    return engine == Engine::sqlite ? migrations::sqlite.at(index) : migrations::postgresql.at(index);
}

}  // namespace

int newest_schema_version(Engine engine) {
    return static_cast<int>(engine == Engine::sqlite ? migrations::sqlite.size() : migrations::postgresql.size());
}

int current_schema_version(Connection& connection) {
    if (connection.engine() == Engine::sqlite) {
        auto statement = connection.prepare("PRAGMA user_version");
        return statement.step() ? static_cast<int>(statement.integer(0)) : 0;
    }
    // MAX over an empty table is NULL, which COALESCE turns into version 0.
    auto statement = connection.prepare("SELECT COALESCE(MAX(version), 0) FROM schema_migrations");
    return statement.step() ? static_cast<int>(statement.integer(0)) : 0;
}

void migrate(Connection& connection) {
    const Engine engine = connection.engine();
    if (engine == Engine::postgresql) {
        connection.transaction([&] {
            // Simultaneous CREATE TABLE IF NOT EXISTS commands can still collide in PostgreSQL, so
            // the lock comes first. It is released when the transaction ends.
            connection.prepare("SELECT pg_advisory_xact_lock(?)").bind_all(migration_lock).run();
            connection.exec(
                "CREATE TABLE IF NOT EXISTS schema_migrations (version INTEGER PRIMARY KEY, applied_at TIMESTAMPTZ "
                "NOT NULL DEFAULT now())");
        });
    }
    // At version 2 with four migrations, this applies indexes 2 and 3 and ends at version 4.
    for (int version = current_schema_version(connection); version < newest_schema_version(engine); ++version) {
        connection.transaction([&] {
            if (engine == Engine::sqlite) {
                connection.exec(std::string(migration(engine, version)));
                connection.exec("PRAGMA user_version = " + std::to_string(version + 1));
                return;
            }
            // The earlier lock ended with its transaction, so each migration takes it anew.
            connection.prepare("SELECT pg_advisory_xact_lock(?)").bind_all(migration_lock).run();
            // Another instance may have migrated while this one waited.
            if (current_schema_version(connection) > version) return;
            connection.exec(std::string(migration(engine, version)));
            connection.prepare("INSERT INTO schema_migrations (version) VALUES (?)").bind_all(version + 1).run();
        });
    }
}

}  // namespace kestrium::account
