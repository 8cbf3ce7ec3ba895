#include "http_replies.h"

#include "request_checks.h"

namespace kestrium::account {

void reply_json(httplib::Response& response, int status, const json& body) {
    response.status = status;
    response.set_content(body.dump(-1, ' ', false, json::error_handler_t::replace), "application/json");
}

void reply_auth_error(httplib::Response& response, int status, std::string_view code, std::string_view message) {
    reply_json(response, status, {{"code", status}, {"error_code", code}, {"msg", message}});
}

void reply_function_error(httplib::Response& response, int status, std::string_view error) {
    reply_json(response, status, {{"error", error}});
}

ObjectBody object_body(const httplib::Request& request) {
    ParsedJson parsed = parse_json_bounded(request.body);
    if (parsed.problem == JsonProblem::too_deep) {
        return ObjectBody(std::nullopt, "The request body nests arrays or objects more than " +
                                            std::to_string(deepest_json_nesting) + " levels deep.");
    }
    if (!parsed.value.is_object()) return ObjectBody(std::nullopt, "The request body must be a JSON object.");
    return ObjectBody(std::move(parsed.value));
}

std::optional<std::string> string_member(const json& object, const char* name) {
    const auto found = object.find(name);
    if (found == object.end() || !found->is_string()) return std::nullopt;
    return found->get<std::string>();
}

}  // namespace kestrium::account
