#include <optional>

#include "crypto.h"
#include "http_replies.h"
#include "one_time_codes.h"
#include "password_rules.h"
#include "request_checks.h"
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

struct NameField {
    std::optional<std::string> value;  // nullopt when absent or blank
    bool too_long = false;
};

// A trimmed name from the sign-up data. A name past the limit is refused, not
// dropped: an account created without the name it was given looks fine until
// the name is needed.
NameField name_from(const json& data, const char* member) {
    if (!data.is_object()) return {};
    auto value = string_member(data, member);
    if (!value) return {};
    const auto first = value->find_first_not_of(" \t\r\n");
    if (first == std::string::npos) return {};
    const auto last = value->find_last_not_of(" \t\r\n");
    std::string name = value->substr(first, last - first + 1);
    if (character_count(name) > longest_name) return {std::nullopt, true};
    return {std::move(name), false};
}

// Answers for the first over-long name; true when one was.
bool refused_long_name(Response& response, const NameField& full_name, const NameField& firm_name) {
    const char* member = full_name.too_long ? "full_name" : firm_name.too_long ? "firm_name" : nullptr;
    if (!member) return false;
    reply_auth_error(response, 400, "validation_failed",
                     std::string(member) + " must be at most " + std::to_string(longest_name) + " characters.");
    return true;
}

void reply_invalid_address(Response& response) {
    reply_auth_error(response, 400, "validation_failed", "Unable to validate email address: invalid format");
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
    if (!body) return reply_auth_error(response, 400, "validation_failed", body.problem());
    const auto email = email_address(string_member(*body, "email").value_or(""));
    if (!email) return reply_invalid_address(response);
    const std::string password = string_member(*body, "password").value_or("");
    if (!password_long_enough(password)) return reply_weak_password(response);
    const json data = body->value("data", json::object());
    const NameField full_name = name_from(data, "full_name");
    const NameField firm_name = name_from(data, "firm_name");
    if (refused_long_name(response, full_name, firm_name)) return;

    if (const auto existing = user_by_email(service, *email); existing && existing->email_confirmed_at) {
        return reply_json(response, 200, registered_email_json(*email, iso_time(service.now())));
    }
    const auto hash = hash_password(password);
    if (!hash) return reply_auth_error(response, 500, "unexpected_failure", "The password could not be stored.");
    const std::string now = iso_time(service.now());
    User user{random_uuid(), *email, *hash, full_name.value, firm_name.value, std::nullopt, std::nullopt, false, now, now};
    enum class Outcome { created, replaced, registered };
    const Outcome outcome = service.database->use([&](Connection& connection) {
        return connection.transaction([&] {
            const auto existing = find_user_by_email(connection, *email);
            if (!existing) {
                insert_user(connection, user);
                return Outcome::created;
            }
            if (existing->email_confirmed_at) return Outcome::registered;
            // Whoever signed up first without confirming may not own the
            // address: the newest sign-up replaces theirs, so the owner's
            // confirmation enables the owner's password, never an earlier one.
            user.id = existing->id;
            user.created_at = existing->created_at;
            connection.prepare("UPDATE users SET password_hash = ?, full_name = ?, firm_name = ?, updated_at = ? WHERE id = ?")
                .bind_all(user.password_hash, user.full_name, user.firm_name, now, user.id)
                .run();
            return Outcome::replaced;
        });
    });
    if (outcome == Outcome::registered) return reply_json(response, 200, registered_email_json(*email, now));
    const SendOutcome sent = send_code(service, user, CodePurpose::confirm_email);
    // A replaced sign-up gets a fresh code unless one went out within the
    // minute (then "send a new code" brings it); the earlier code is bound to
    // the password it was mailed for and confirms nothing any more.
    if (outcome == Outcome::created && sent == SendOutcome::mail_failed) {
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
    const auto email = email_address(string_member(body, "email").value_or(""));
    if (!email) return reply_invalid_address(response);
    const std::string password = string_member(body, "password").value_or("");
    const std::string limit_key = "sign-in:" + *email;
    if (!service.sign_in_failures.reserve(limit_key)) {
        return reply_auth_error(response, 429, "over_request_rate_limit",
                                "Too many sign-in attempts. Try again in 15 minutes.");
    }
    const auto user = user_by_email(service, *email);
    // No stored password is longer than password_long_enough allows, so a
    // longer one is wrong without being hashed.
    const bool matches = password_long_enough(password) &&
                         password_matches(user ? user->password_hash : stand_in_hash(), password) && user;
    if (!matches) return reply_auth_error(response, 400, "invalid_credentials", "Invalid login credentials");
    if (!user->email_confirmed_at) {
        service.sign_in_failures.release(limit_key);
        return reply_auth_error(response, 400, "email_not_confirmed", "Email not confirmed");
    }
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
    if (!body) return reply_auth_error(response, 400, "validation_failed", body.problem());
    const std::string grant = request.get_param_value("grant_type");
    if (grant == "password") return sign_in_with_password(service, *body, response);
    if (grant == "refresh_token") return refresh(service, *body, response);
    reply_auth_error(response, 400, "unsupported_grant_type", "Unsupported grant type");
}

void resend(Service& service, const Request& request, Response& response) {
    const auto body = object_body(request);
    if (!body) return reply_auth_error(response, 400, "validation_failed", body.problem());
    if (string_member(*body, "type").value_or("") != "signup") {
        return reply_auth_error(response, 400, "validation_failed", "Only sign-up codes can be sent again.");
    }
    const auto email = email_address(string_member(*body, "email").value_or(""));
    if (!email) return reply_invalid_address(response);
    const auto user = user_by_email(service, *email);
    // Unknown and confirmed addresses get the same answer as a sent code.
    if (!user || user->email_confirmed_at) return reply_json(response, 200, json::object());
    reply_send_outcome(response, send_code(service, *user, CodePurpose::confirm_email));
}

void recover(Service& service, const Request& request, Response& response) {
    const auto body = object_body(request);
    if (!body) return reply_auth_error(response, 400, "validation_failed", body.problem());
    const auto email = email_address(string_member(*body, "email").value_or(""));
    if (!email) return reply_invalid_address(response);
    const auto user = user_by_email(service, *email);
    if (!user) return reply_json(response, 200, json::object());
    reply_send_outcome(response, send_code(service, *user, CodePurpose::reset_password));
}

void verify(Service& service, const Request& request, Response& response) {
    const auto body = object_body(request);
    if (!body) return reply_auth_error(response, 400, "validation_failed", body.problem());
    const std::string type = string_member(*body, "type").value_or("");
    std::optional<CodePurpose> purpose;
    if (type == "email" || type == "signup") purpose = CodePurpose::confirm_email;
    if (type == "recovery") purpose = CodePurpose::reset_password;
    if (!purpose) return reply_auth_error(response, 400, "validation_failed", "Verify requires a verification type");
    const auto email = email_address(string_member(*body, "email").value_or(""));
    if (!email) return reply_invalid_address(response);
    const std::string code = string_member(*body, "token").value_or("");
    const std::string limit_key = "code:" + *email;
    if (!service.code_failures.reserve(limit_key)) {
        return reply_auth_error(response, 429, "over_request_rate_limit",
                                "Too many attempts with this code. Try again in 15 minutes.");
    }
    const auto session = service.database->use([&](Connection& connection) -> std::optional<json> {
        return connection.transaction([&]() -> std::optional<json> {
            auto user = find_user_by_email(connection, *email);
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
    if (!body) return reply_auth_error(response, 400, "validation_failed", body.problem());
    User& user = caller->user;
    if (const json data = body->value("data", json::object()); data.is_object()) {
        const NameField full_name = name_from(data, "full_name");
        const NameField firm_name = name_from(data, "firm_name");
        if (refused_long_name(response, full_name, firm_name)) return;
        if (data.contains("full_name")) user.full_name = full_name.value;
        if (data.contains("firm_name")) user.firm_name = firm_name.value;
    }
    std::optional<std::string> new_hash;
    if (body->contains("password")) {
        const std::string password = string_member(*body, "password").value_or("");
        if (!password_long_enough(password)) return reply_weak_password(response);
        new_hash = hash_password(password);
        if (!new_hash) return reply_auth_error(response, 500, "unexpected_failure", "The password could not be stored.");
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
