#include "account_server.h"

#include <algorithm>
#include <cstdio>

#include "crypto.h"
#include "http_replies.h"
#include "routes.h"

namespace kestrium::account {

AccountServer::AccountServer(Service& service) : service_(service) {
    // Each open stream holds a worker for its whole life; idle keep-alive
    // connections give theirs back quickly.
    const auto workers = static_cast<std::size_t>(service.config.worker_threads);
    server_.new_task_queue = [workers] { return new httplib::ThreadPool(workers); };
    server_.set_keep_alive_timeout(2);
    server_.set_read_timeout(30);
    server_.set_payload_max_length(32 * 1024 * 1024);
    server_.set_pre_routing_handler([this](const httplib::Request& request, httplib::Response& response) {
        return before_routing(request, response);
    });
    // Storage failures end in the route runner; what reaches this is a fault
    // of ours, answered the same way.
    server_.set_exception_handler([](const httplib::Request&, httplib::Response& response, std::exception_ptr error) {
        int status = 500;
        try {
            std::rethrow_exception(error);
        } catch (const DatabaseUnavailable& e) {
            std::fprintf(stderr, "request failed: %s\n", e.what());
            status = 503;
        } catch (const std::exception& e) {
            std::fprintf(stderr, "request failed: %s\n", e.what());
        } catch (...) {
            std::fprintf(stderr, "request failed\n");
        }
        reply_service_failure(response, status);
    });
    server_.set_error_handler([](const httplib::Request&, httplib::Response& response) {
        if (!response.body.empty()) return;
        if (response.status == 404) {
            reply_json(response, 404, {{"error", "not_found"}, {"msg", "There is nothing at this address."}});
        } else {
            reply_json(response, response.status,
                       {{"error", "bad_request"}, {"msg", "The request was not understood."}});
        }
    });
    add_auth_routes(server_, service);
    add_factor_routes(server_, service);
    add_table_routes(server_, service);
    add_function_routes(server_, service);
    // Readiness: whether this instance can serve, which needs its store to
    // answer (within the database time-out). A proxy balancing instances
    // checks this one; /health/live only says the process answers HTTP.
    server_.Get("/health", [this](const httplib::Request&, httplib::Response& response) {
        try {
            service_.database->use([](Connection& connection) { connection.exec("SELECT 1"); });
            reply_json(response, 200, {{"ok", true}});
        } catch (const DatabaseError& failure) {
            std::fprintf(stderr, "health check: %s\n", failure.what());
            reply_json(response, 503, {{"ok", false}, {"msg", "The account store does not answer."}});
        }
    });
    server_.Get("/health/live", [](const httplib::Request&, httplib::Response& response) {
        reply_json(response, 200, {{"ok", true}});
    });
}

bool AccountServer::bind() {
    // Our own socket rather than the library's (SO_REUSEADDR alone: with the
    // library's SO_REUSEPORT a second service on the same port binds too and
    // the kernel splits the app's requests between two databases), listening
    // with a backlog that holds a firm's morning burst of sign-ins.
    const auto& config = service_.config;
    const int backlog = config.listen_backlog > 0 ? config.listen_backlog : net::system_listen_backlog();
    auto bound = server_.bind_and_listen(config.host, config.port, backlog);
    if (!bound) {
        bind_problem_ = bound.error();
        port_ = -1;
        return false;
    }
    port_ = *bound;
    return true;
}

httplib::Server::HandlerResponse AccountServer::before_routing(const httplib::Request& request,
                                                               httplib::Response& response) {
    const std::string origin = request.get_header_value("Origin");
    const auto& allowed = service_.config.allowed_origins;
    const bool origin_allowed = !origin.empty() && std::find(allowed.begin(), allowed.end(), origin) != allowed.end();
    if (origin_allowed) {
        response.set_header("Access-Control-Allow-Origin", origin);
        response.set_header("Vary", "Origin");
        response.set_header("Access-Control-Expose-Headers", "Content-Range, X-Supabase-Api-Version");
    }
    if (request.method == "OPTIONS") {
        if (origin_allowed) {
            response.set_header("Access-Control-Allow-Methods", "GET, POST, PUT, PATCH, DELETE, OPTIONS");
            const std::string asked = request.get_header_value("Access-Control-Request-Headers");
            response.set_header("Access-Control-Allow-Headers",
                                asked.empty() ? "authorization, apikey, content-type, x-client-info" : asked);
            response.set_header("Access-Control-Max-Age", "600");
        }
        response.status = origin_allowed ? 204 : 403;
        return httplib::Server::HandlerResponse::Handled;
    }
    if (request.path == "/health" || request.path == "/health/live") return httplib::Server::HandlerResponse::Unhandled;
    if (!equal_in_constant_time(request.get_header_value("apikey"), service_.config.publishable_key)) {
        reply_json(response, 401,
                   {{"message", "Invalid API key"},
                    {"msg", "Invalid API key"},
                    {"error", "Invalid API key"},
                    {"hint", "Send the service's publishable key in the apikey header."}});
        return httplib::Server::HandlerResponse::Handled;
    }
    return httplib::Server::HandlerResponse::Unhandled;
}

}  // namespace kestrium::account
