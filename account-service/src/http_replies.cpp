#include "http_replies.h"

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

std::optional<json> object_body(const httplib::Request& request) {
    json body = json::parse(request.body, nullptr, false);
    if (!body.is_object()) return std::nullopt;
    return body;
}

std::optional<std::string> string_member(const json& object, const char* name) {
    const auto found = object.find(name);
    if (found == object.end() || !found->is_string()) return std::nullopt;
    return found->get<std::string>();
}

}  // namespace kestrium::account
