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

// A request body read as a JSON object, or why it could not be.
class ObjectBody {
public:
    explicit ObjectBody(std::optional<json> object, std::string problem = {})
        : object_(std::move(object)), problem_(std::move(problem)) {}
    explicit operator bool() const { return object_.has_value(); }
    const json& operator*() const { return *object_; }
    const json* operator->() const { return &*object_; }
    // What to tell the caller when there is no object.
    const std::string& problem() const { return problem_; }

private:
    std::optional<json> object_;
    std::string problem_;
};

// Every route reads its body through this, so nesting is bounded everywhere.
ObjectBody object_body(const httplib::Request& request);

// A member that is a string, or nullopt.
std::optional<std::string> string_member(const json& object, const char* name);

}  // namespace kestrium::account
