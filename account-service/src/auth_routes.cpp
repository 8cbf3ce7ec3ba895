#include <optional>

#include "crypto.h"
#include "http_replies.h"
#include "one_time_codes.h"
#include "password_rules.h"
#include "routes.h"
#include "sessions.h"

namespace kestrium::account {
namespace {

using httplib::Request;
using httplib::Response;

constexpr std::size_t longest_name = 200;

void reply_weak_password(Response& response) {
    reply_json(response, 422,
               {{"code", 422},
                {"error_code", "weak_password"},
                {"msg", "Password should be at least 10 characters."},
                {"weak_password", {{"reasons", {"length"}}}}});
}

// A trimmed name from the sign-up data, or nullopt when absent or blank.
std::optional<std::string> name_from(const json& data, const char* member) {
    if (!data.is_object()) return std::nullopt;
    auto value = string_member(data, member);
    if (!value) return std::nullopt;
    const auto first = value->find_first_not_of(" \t\r\n");
    if (first == std::string::npos) return std::nullopt;
    const auto last = value->find_last_not_of(" \t\r\n");
    std::string name = value->substr(first, last - first + 1);
    if (character_count(name) > longest_name) return std::nullopt;
    return name;
}

void reply_send_outcome(Response& response, SendOutcome outcome) {
    if (outcome == SendOutcome::too_soon) {
        reply_auth_error(response, 429, "over_email_send_rate_limit",
                         "For security purposes, you can only request this after 60 seconds.");
    } else if (outcome == SendOutcome::mail_failed) {
        reply_auth_error(response, 500, "unexpected_failure", "Error sending email");
    } else {
        reply_json(response, 200, json::object());
    }
}

std::optional<User> user_by_email(Service& service, const std::string& email) {
    return service.database->use([&](Connection& connection) { return find_user_by_email(connection, email); });
}

void sign_up(Service& service, const Request& request, Response& response) {
    const auto body = object_body(request);
    if (!body) return reply_auth_error(response, 400, "validation_failed", "The request body must be a JSON object.");
    const std::string email = normalise_email(string_member(*body, "email").value_or(""));
    const std::string password = string_member(*body, "password").value_or("");
    if (!looks_like_email(email)) {
        return reply_auth_error(response, 400, "validation_failed", "Unable to validate email address: invalid format");
    }
    if (!password_long_enough(password)) return reply_weak_password(response);

    if (auto existing = user_by_email(service, email)) {
        if (existing->email_confirmed_at) return reply_json(response, 200, registered_email_json(email, iso_time(service.now())));
        // Not confirmed yet: the owner may have lost the first code.
        (void)send_code(service, *existing, CodePurpose::confirm_email);
        return reply_json(response, 200, service.database->use([&](Connection& c) { return user_json(c, *existing); }));
    }

    const auto hash = hash_password(password);
    if (!hash) return reply_auth_error(response, 500, "unexpected_failure", "The password could not be stored.");
    const json data = body->value("data", json::object());
    const std::string now = iso_time(service.now());
    User user{random_uuid(), email, *hash, name_from(data, "full_name"), name_from(data, "firm_name"),
              std::nullopt, std::nullopt, false, now, now};
    const bool created = service.database->use([&](Connection& connection) {
        if (find_user_by_email(connection, email)) return false;
        insert_user(connection, user);
        return true;
    });
    if (!created) return reply_json(response, 200, registered_email_json(email, now));
    if (send_code(service, user, CodePurpose::confirm_email) == SendOutcome::mail_failed) {
        return reply_auth_error(response, 500, "unexpected_failure", "Error sending confirmation email");
    }
    reply_json(response, 200, service.database->use([&](Connection& c) { return user_json(c, user); }));
}

// A stored hash to check against when the address is unknown, so that
// unknown and known addresses take the same time to refuse.
const std::string& stand_in_hash() {
    static const std::string hash = hash_password(random_text(24, "abcdefghijklmnopqrstuvwxyz")).value_or("");
    return hash;
}

void sign_in_with_password(Service& service, const json& body, Response& response) {
    const std::string email = normalise_email(string_member(body, "email").value_or(""));
    const std::string password = string_member(body, "password").value_or("");
    const std::string limit_key = "sign-in:" + email;
    if (!service.sign_in_failures.allowed(limit_key)) {
        return reply_auth_error(response, 429, "over_request_rate_limit",
                                "Too many sign-in attempts. Try again in 15 minutes.");
    }
    const auto user = user_by_email(service, email);
    const bool matches = password_matches(user ? user->password_hash : stand_in_hash(), password) && user;
    if (!matches) {
        service.sign_in_failures.record_failure(limit_key);
        return reply_auth_error(response, 400, "invalid_credentials", "Invalid login credentials");
    }
    if (!user->email_confirmed_at) return reply_auth_error(response, 400, "email_not_confirmed", "Email not confirmed");
    service.sign_in_failures.forget(limit_key);
    reply_json(response, 200,
               service.database->use([&](Connection& c) { return start_session(service, c, *user, "password"); }));
}

void refresh(Service& service, const json& body, Response& response) {
    const std::string token = string_member(body, "refresh_token").value_or("");
    const Refreshed refreshed =
        service.database->use([&](Connection& c) { return c.transaction([&] { return refresh_session(service, c, token); }); });
    switch (refreshed.outcome) {
        case RefreshOutcome::refreshed: return reply_json(response, 200, refreshed.session);
        case RefreshOutcome::reused:
            return reply_auth_error(response, 400, "refresh_token_already_used", "Invalid Refresh Token: Already Used");
        case RefreshOutcome::unknown:
            return reply_auth_error(response, 400, "refresh_token_not_found",
                                    "Invalid Refresh Token: Refresh Token Not Found");
    }
}

void token(Service& service, const Request& request, Response& response) {
    const auto body = object_body(request);
    if (!body) return reply_auth_error(response, 400, "validation_failed", "The request body must be a JSON object.");
    const std::string grant = request.get_param_value("grant_type");
    if (grant == "password") return sign_in_with_password(service, *body, response);
    if (grant == "refresh_token") return refresh(service, *body, response);
    reply_auth_error(response, 400, "unsupported_grant_type", "Unsupported grant type");
}

void resend(Service& service, const Request& request, Response& response) {
    const auto body = object_body(request);
    if (!body || string_member(*body, "type").value_or("") != "signup") {
        return reply_auth_error(response, 400, "validation_failed", "Only sign-up codes can be sent again.");
    }
    const std::string email = normalise_email(string_member(*body, "email").value_or(""));
    if (!looks_like_email(email)) {
        return reply_auth_error(response, 400, "validation_failed", "Unable to validate email address: invalid format");
    }
    const auto user = user_by_email(service, email);
    // Unknown and confirmed addresses get the same answer as a sent code.
    if (!user || user->email_confirmed_at) return reply_json(response, 200, json::object());
    reply_send_outcome(response, send_code(service, *user, CodePurpose::confirm_email));
}

void recover(Service& service, const Request& request, Response& response) {
    const auto body = object_body(request);
    const std::string email = body ? normalise_email(string_member(*body, "email").value_or("")) : "";
    if (!looks_like_email(email)) {
        return reply_auth_error(response, 400, "validation_failed", "Unable to validate email address: invalid format");
    }
    const auto user = user_by_email(service, email);
    if (!user) return reply_json(response, 200, json::object());
    reply_send_outcome(response, send_code(service, *user, CodePurpose::reset_password));
}

void verify(Service& service, const Request& request, Response& response) {
    const auto body = object_body(request);
    if (!body) return reply_auth_error(response, 400, "validation_failed", "The request body must be a JSON object.");
    const std::string type = string_member(*body, "type").value_or("");
    std::optional<CodePurpose> purpose;
    if (type == "email" || type == "signup") purpose = CodePurpose::confirm_email;
    if (type == "recovery") purpose = CodePurpose::reset_password;
    if (!purpose) return reply_auth_error(response, 400, "validation_failed", "Verify requires a verification type");
    const std::string email = normalise_email(string_member(*body, "email").value_or(""));
    const std::string code = string_member(*body, "token").value_or("");
    const std::string limit_key = "code:" + email;
    if (!service.code_failures.allowed(limit_key)) {
        return reply_auth_error(response, 429, "over_request_rate_limit",
                                "Too many attempts with this code. Try again in 15 minutes.");
    }
    const auto session = service.database->use([&](Connection& connection) -> std::optional<json> {
        return connection.transaction([&]() -> std::optional<json> {
            auto user = find_user_by_email(connection, email);
            if (!user || !use_code(service, connection, *user, *purpose, code)) return std::nullopt;
            if (!user->email_confirmed_at) {
                // A code that reached the mailbox proves the address either way.
                user->email_confirmed_at = iso_time(service.now());
                connection.prepare("UPDATE users SET email_confirmed_at = ?, updated_at = ? WHERE id = ?")
                    .bind_all(*user->email_confirmed_at, *user->email_confirmed_at, user->id)
                    .run();
            }
            return start_session(service, connection, *user, "otp");
        });
    });
    if (!session) {
        service.code_failures.record_failure(limit_key);
        return reply_auth_error(response, 403, "otp_expired", "Token has expired or is invalid");
    }
    service.code_failures.forget(limit_key);
    reply_json(response, 200, *session);
}

void reply_not_signed_in(Response& response) {
    reply_auth_error(response, 401, "no_authorization", "This endpoint requires a valid Bearer token");
}

void get_user(Service& service, const Request& request, Response& response) {
    const auto caller = authenticate(service, request);
    if (!caller) return reply_not_signed_in(response);
    reply_json(response, 200, service.database->use([&](Connection& c) { return user_json(c, caller->user); }));
}

void update_user(Service& service, const Request& request, Response& response) {
    auto caller = authenticate(service, request);
    if (!caller) return reply_not_signed_in(response);
    const auto body = object_body(request);
    if (!body) return reply_auth_error(response, 400, "validation_failed", "The request body must be a JSON object.");
    User& user = caller->user;
    std::optional<std::string> new_hash;
    if (body->contains("password")) {
        const std::string password = string_member(*body, "password").value_or("");
        if (!password_long_enough(password)) return reply_weak_password(response);
        new_hash = hash_password(password);
        if (!new_hash) return reply_auth_error(response, 500, "unexpected_failure", "The password could not be stored.");
    }
    if (body->contains("data")) {
        const json& data = (*body)["data"];
        if (data.is_object() && data.contains("full_name")) user.full_name = name_from(data, "full_name");
        if (data.is_object() && data.contains("firm_name")) user.firm_name = name_from(data, "firm_name");
    }
    user.updated_at = iso_time(service.now());
    const json updated = service.database->use([&](Connection& connection) {
        connection.prepare("UPDATE users SET password_hash = COALESCE(?, password_hash), full_name = ?, firm_name = ?, "
                           "updated_at = ? WHERE id = ?")
            .bind_all(new_hash, user.full_name, user.firm_name, user.updated_at, user.id)
            .run();
        if (new_hash) {
            // A new password ends every other session.
            end_sessions(connection, *caller, "others");
        }
        return user_json(connection, user);
    });
    reply_json(response, 200, updated);
}

void sign_out(Service& service, const Request& request, Response& response) {
    const auto caller = authenticate(service, request);
    if (!caller) return reply_not_signed_in(response);
    std::string scope = request.get_param_value("scope");
    if (scope.empty()) scope = "global";
    if (scope != "global" && scope != "local" && scope != "others") {
        return reply_auth_error(response, 400, "validation_failed", "Unsupported sign-out scope");
    }
    service.database->use([&](Connection& c) { end_sessions(c, *caller, scope); });
    response.status = 204;
}

}  // namespace

void add_auth_routes(httplib::Server& server, Service& service) {
    const auto route = [&service](Handler handler) { return bind_handler(service, handler); };
    server.Post("/auth/v1/signup", route(sign_up));
    server.Post("/auth/v1/token", route(token));
    server.Post("/auth/v1/resend", route(resend));
    server.Post("/auth/v1/recover", route(recover));
    server.Post("/auth/v1/verify", route(verify));
    server.Get("/auth/v1/user", route(get_user));
    server.Put("/auth/v1/user", route(update_user));
    server.Post("/auth/v1/logout", route(sign_out));
}

}  // namespace kestrium::account
