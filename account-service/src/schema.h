#pragma once

#include "database.h"

namespace kestrium::account {

// Applies every migration newer than the file's version, each in its own
// transaction, so a file is never left half-migrated.
void migrate(Connection& connection);
int current_schema_version(Connection& connection);
int newest_schema_version();

}  // namespace kestrium::account
