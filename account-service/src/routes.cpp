#include "routes.h"

#include <cstdio>

#include "http_replies.h"
#include "request_checks.h"

namespace kestrium::account {
namespace {

// The caller the access asks for, or the area's refusal.
HttpResult<std::optional<Caller>> identify(Service& service, const Area& area, Access access,
                                           const httplib::Request& request) {
    // A successful result holding no caller: the request goes on anonymously, which is different
    // from a refusal.
    if (access == Access::anyone) return std::optional<Caller>();
    auto caller = authenticate(service, request);
    if (access == Access::anyone_identified) return caller;
    // value() throws if the area has no such answer; the asserts in add_routes check this for
    // routes with a fixed access.
    if (!caller) return area.not_signed_in.value();
    if (access == Access::second_step && !caller->assurance_met()) return area.second_step_needed.value();
    return caller;
}

HttpResult<Answered> serve(Service& service, const Area& area, const Route& route, const httplib::Request& request,
                           httplib::Response& response) {
    HttpResult<json> body = json();
    const auto* by_body = std::get_if<AccessByBody>(&route.access);
    if (by_body) {
        body = read_json_object(request.body);
        if (!body) return body.failure();
    }
    const auto caller = identify(service, area, by_body ? (*by_body)(*body) : std::get<Access>(route.access), request);
    if (!caller) return caller.failure();
    // Parsed only now, so a caller without a session gets the sign-in refusal rather than a
    // complaint about the body.
    if (route.body == Body::object && !by_body) {
        body = read_json_object(request.body);
        if (!body) return body.failure();
    }
    // The first `*` opens the result and the second the optional caller. Call refers to locals of
    // this function, so a handler must not keep it, or pointers from it, for work that runs after
    // it returns.
    const Call call(request, *caller ? &**caller : nullptr, *body);
    if (const auto* handler = std::get_if<JsonHandler>(&route.handler)) {
        const auto answer = (*handler)(service, call);
        if (!answer) return answer.failure();
        reply_json(response, 200, *answer);
        return Answered{};
    }
    // This kind of handler fills in the response itself, status included, and can still return a
    // refusal.
    return std::get<ResponseHandler>(route.handler)(service, call, response);
}

}  // namespace

void add_routes(httplib::Server& server, Service& service, const Area& area, const std::vector<Route>& routes) {
    for (const Route& route : routes) {
        const auto* access = std::get_if<Access>(&route.access);
        assert(!access || *access < Access::signed_in || area.not_signed_in);
        assert(!access || *access != Access::second_step || area.second_step_needed);
        assert(route.body == Body::object || std::holds_alternative<Access>(route.access));
        (void)access;
        httplib::Server::Handler handler = [&service, &area, route](const httplib::Request& request,
                                                                    httplib::Response& response) {
            // Storage failures are not the caller's doing: they all end here, as
            // the one answer for a failure of the service.
            try {
                const auto served = serve(service, area, route, request, response);
                if (!served) reply_json(response, served.error().status, error_body(area.shape, served.error()));
            } catch (const DatabaseUnavailable& failure) {
                std::fprintf(stderr, "request failed: %s\n", failure.what());
                reply_service_failure(response, 503);
            } catch (const DatabaseError& failure) {
                std::fprintf(stderr, "request failed: %s\n", failure.what());
                reply_service_failure(response);
            }
        };
        switch (route.method) {
            case Method::get:
                server.Get(route.pattern, handler);
                break;
            case Method::post:
                server.Post(route.pattern, handler);
                break;
            case Method::put:
                server.Put(route.pattern, handler);
                break;
            case Method::del:
                server.Delete(route.pattern, handler);
                break;
        }
    }
}

}  // namespace kestrium::account
