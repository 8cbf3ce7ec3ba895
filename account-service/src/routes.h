#pragma once

#include <httplib.h>

#include <cassert>
#include <optional>
#include <variant>
#include <vector>

#include "foundation/json.h"
#include "http_error.h"
#include "service.h"
#include "sessions.h"

// Each area file (auth, factors, tables, functions) declares its routes in one
// table: the caller each needs and whether it reads a body. The runner checks
// both before a handler runs and answers a handler's HttpError in the area's
// shape, so no handler looks at a token or parses a body.
namespace kestrium::account {

// The caller a route needs.
enum class Access {
    anyone,             // the publishable key is enough; nobody is looked up
    anyone_identified,  // the same, with the caller known when their token is valid
    signed_in,          // a live session, else the area's not_signed_in
    second_step,        // signed in and past the second step if the user has one, else second_step_needed
};

// The need of a route whose body says what it asks for; its body is read
// before the caller is checked.
using AccessByBody = Access (*)(const json& body);

// Whether the runner reads the body, as a JSON object, for the handler.
enum class Body { none, object };

// What a handler is given.
class Call {
public:
    Call(const httplib::Request& request, const Caller* caller, const json& body)
        : request(request), body(body), caller_(caller) {}

    const httplib::Request& request;
    // The object for routes that read one; null otherwise.
    const json& body;

    // On signed_in and second_step routes.
    const Caller& caller() const {
        assert(caller_);
        return *caller_;
    }
    // On anyone_identified routes: null without a valid token.
    const Caller* identified_caller() const { return caller_; }

private:
    const Caller* caller_;
};

// What a handler that writes its own answer returns: no content, a stream, or
// a body passed on as it came.
struct Answered {};

// Answers 200 with the JSON it returns.
using JsonHandler = HttpResult<json> (*)(Service&, const Call&);
using ResponseHandler = HttpResult<Answered> (*)(Service&, const Call&, httplib::Response&);

enum class Method { get, post, put, del };

struct Route {
    Method method;
    const char* pattern;
    std::variant<Access, AccessByBody> access;
    Body body;
    std::variant<JsonHandler, ResponseHandler> handler;
};

// An area of the API: the shape of its errors and what its checks answer.
struct Area {
    ErrorShape shape;
    std::optional<HttpError> not_signed_in;
    std::optional<HttpError> second_step_needed;
};

// /auth/v1, with the factors. A route that needs the second step says why in
// its own words (enrolling, removing a verified factor).
inline const Area auth_area{
    ErrorShape::auth, HttpError{401, "no_authorization", "This endpoint requires a valid Bearer token"}, std::nullopt};
// /functions/v1.
inline const Area function_area{ErrorShape::function, function_error(401, "Your session has ended. Sign in again."),
                                function_error(403, "mfa_required")};
// /rest/v1: row access decides what a caller sees, nobody is refused.
inline const Area table_area{ErrorShape::query, std::nullopt, std::nullopt};

// Registers the routes in their order (the first pattern that matches wins).
void add_routes(httplib::Server& server, Service& service, const Area& area, const std::vector<Route>& routes);

// /auth/v1: sign-up, sign-in, codes, sessions, the user.
void add_auth_routes(httplib::Server& server, Service& service);
// /auth/v1/factors: TOTP enrolment, challenges, verification.
void add_factor_routes(httplib::Server& server, Service& service);
// /rest/v1: the tables the client reads.
void add_table_routes(httplib::Server& server, Service& service);
// /functions/v1: the server functions, the inference proxy among them.
void add_function_routes(httplib::Server& server, Service& service);

// /functions/v1/inference-proxy: streams the provider's answer.
HttpResult<Answered> forward_inference(Service& service, const Call& call, httplib::Response& response);

}  // namespace kestrium::account
