#pragma once

#include <httplib.h>

#include <optional>
#include <string>
#include <string_view>

#include "foundation/json.h"

namespace kestrium::account {

void reply_json(httplib::Response& response, int status, const json& body);

// The auth API's error shape, which the client library turns into an error
// whose message is `msg` and whose code is `error_code`.
void reply_auth_error(httplib::Response& response, int status, std::string_view code, std::string_view message);

// The functions' error shape: {"error": code-or-message}.
void reply_function_error(httplib::Response& response, int status, std::string_view error);

// The body as a JSON object; nullopt for anything else.
std::optional<json> object_body(const httplib::Request& request);

// A member that is a string, or nullopt.
std::optional<std::string> string_member(const json& object, const char* name);

}  // namespace kestrium::account
