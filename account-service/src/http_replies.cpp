#include "http_replies.h"

namespace kestrium::account {

void reply_json(httplib::Response& response, int status, const json& body) {
    response.status = status;
    // The replace handler puts U+FFFD in place of invalid UTF-8, where the default handler would
    // throw while the answer is being written.
    response.set_content(body.dump(-1, ' ', false, json::error_handler_t::replace), "application/json");
}

void reply_service_failure(httplib::Response& response, int status) {
    reply_json(response, status,
               {{"error", "The service had a problem. Please try again."},
                {"msg", "The service had a problem. Please try again."}});
}

std::optional<std::string> string_member(const json& object, const char* name) {
    const auto found = object.find(name);
    // On a value that is not an object, find gives end(), so that too yields nullopt.
    if (found == object.end() || !found->is_string()) return std::nullopt;
    return found->get<std::string>();
}

}  // namespace kestrium::account
