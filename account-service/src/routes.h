#pragma once

#include <httplib.h>

#include "service.h"

namespace kestrium::account {

using Handler = void (*)(Service&, const httplib::Request&, httplib::Response&);

inline httplib::Server::Handler bind_handler(Service& service, Handler handler) {
    return [&service, handler](const httplib::Request& request, httplib::Response& response) {
        handler(service, request, response);
    };
}

// /auth/v1: sign-up, sign-in, codes, sessions, the user.
void add_auth_routes(httplib::Server& server, Service& service);
// /auth/v1/factors: TOTP enrolment, challenges, verification.
void add_factor_routes(httplib::Server& server, Service& service);
// /rest/v1: the tables the client reads.
void add_table_routes(httplib::Server& server, Service& service);
// /functions/v1: the server functions.
void add_function_routes(httplib::Server& server, Service& service);
// /functions/v1/inference-proxy.
void add_inference_proxy_route(httplib::Server& server, Service& service);

}  // namespace kestrium::account
