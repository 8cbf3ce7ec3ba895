#pragma once

#include <httplib.h>

#include <optional>
#include <string>

#include "foundation/json.h"

namespace kestrium::account {

void reply_json(httplib::Response& response, int status, const json& body);

// The one answer for a failure of the service itself (the database, a fault
// of ours): 500 in a shape every client reads, the details only in the log.
void reply_service_failure(httplib::Response& response, int status = 500);

// A member that is a string, or nullopt.
std::optional<std::string> string_member(const json& object, const char* name);

}  // namespace kestrium::account
