#pragma once

#include "database.h"

namespace kestrium::account {

// Applies every migration of the connection's engine newer than the
// database's version, each in its own transaction, so a database is never
// left half-migrated. On PostgreSQL instances starting together take turns.
void migrate(Connection& connection);
int current_schema_version(Connection& connection);
int newest_schema_version(Engine engine);

}  // namespace kestrium::account
