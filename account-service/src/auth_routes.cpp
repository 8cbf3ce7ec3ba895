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

constexpr std::size_t longest_name = 200;

HttpError weak_password() {
    return {422, "weak_password", "Password should be at least 10 characters.", {{"reasons", {"length"}}}};
}

HttpError password_not_stored() { return {500, "unexpected_failure", "The password could not be stored."}; }

// A trimmed name from the sign-up data, nullopt when absent or blank. A name
// past the limit is refused, not dropped: an account created without the
// name it was given looks fine until the name is needed.
HttpResult<std::optional<std::string>> name_from(const json& data, const char* member) {
    const auto none = std::optional<std::string>();
    if (!data.is_object()) return none;
    auto value = string_member(data, member);
    if (!value) return none;
    const auto first = value->find_first_not_of(" \t\r\n");
    if (first == std::string::npos) return none;
    const auto last = value->find_last_not_of(" \t\r\n");
    // For "  Ada " first is 2 and last is 4, so three characters are kept. The limit is applied
    // after trimming, so surrounding blanks don't count towards it.
    std::string name = value->substr(first, last - first + 1);
    if (character_count(name) > longest_name) {
        return bad_request(std::string(member) + " must be at most " + std::to_string(longest_name) + " characters.");
    }
    return std::optional<std::string>(std::move(name));
}

// An empty member means the name was absent or blank; update_user has to look at the request data
// itself to tell the two apart.
struct Names {
    std::optional<std::string> full_name;
    std::optional<std::string> firm_name;
};

HttpResult<Names> names_from(const json& data) {
    auto full_name = name_from(data, "full_name");
    if (!full_name) return full_name.failure();
    auto firm_name = name_from(data, "firm_name");
    if (!firm_name) return firm_name.failure();
    return Names{std::move(*full_name), std::move(*firm_name)};
}

// The address in the body's "email", checked before anything is looked up
// or counted under it.
HttpResult<std::string> address_from(const json& body) {
    auto email = email_address(string_member(body, "email").value_or(""));
    if (!email) return bad_request("Unable to validate email address: invalid format");
    return std::move(*email);
}

// Turns a send result into the reply for resend and recover. Outcomes other than the two failures
// become an empty object, the same reply those handlers give when they send nothing.
HttpResult<json> answer_for(SendOutcome outcome) {
    if (outcome == SendOutcome::too_soon) {
        return HttpError{429, "over_email_send_rate_limit",
                         "For security purposes, you can only request this after 60 seconds."};
    }
    if (outcome == SendOutcome::mail_failed) return HttpError{500, "unexpected_failure", "Error sending email"};
    return json::object();
}

// Uses the connection for this one lookup only, so callers can do the slow password hashing
// without holding it.
std::optional<User> user_by_email(Service& service, const std::string& email) {
    return service.database->use([&](Connection& connection) { return find_user_by_email(connection, email); });
}

HttpResult<json> sign_up(Service& service, const Call& call) {
    const auto email = address_from(call.body);
    if (!email) return email.failure();
    const std::string password = string_member(call.body, "password").value_or("");
    if (!password_long_enough(password)) return weak_password();
    const auto names = names_from(call.body.value("data", json::object()));
    if (!names) return names.failure();

    // A confirmed account is left untouched and gets no code. An unconfirmed one goes on, and
    // store_sign_up decides what happens to it.
    if (const auto existing = user_by_email(service, *email); existing && existing->email_confirmed_at) {
        return registered_email_json(*email, iso_time(service.now()));
    }
    // Hashed before the connection is taken, because hashing is slow on purpose.
    const auto hash = hash_password(password);
    if (!hash) return password_not_stored();
    const std::string now = iso_time(service.now());
    User user{random_uuid(), *email, *hash, names->full_name, names->firm_name, std::nullopt, std::nullopt,
              false,         now,    now};
    const SignUpOutcome outcome =
        service.database->use([&](Connection& connection) { return store_sign_up(connection, user); });
    // The lookup above and this write are separate database uses, so the address can become
    // confirmed in between. The outcome of the write is what counts.
    if (outcome == SignUpOutcome::registered) return registered_email_json(*email, now);
    const SendOutcome sent = send_code(service, user, CodePurpose::confirm_email);
    // A replaced sign-up gets a fresh code unless one went out within the
    // minute (then "send a new code" brings it); the earlier code is bound to
    // the password it was mailed for and confirms nothing any more.
    if (outcome == SignUpOutcome::created && sent == SendOutcome::mail_failed) {
        // Only a newly created account reports the failed mail. For a replaced sign-up the user is
        // still returned, and the code can be requested through resend.
        return HttpError{500, "unexpected_failure", "Error sending confirmation email"};
    }
    return service.database->use([&](Connection& c) { return user_json(c, user); });
}

// A stored hash to check against when the address is unknown, so that
// unknown and known addresses take the same time to refuse.
const std::string& stand_in_hash() {
    // Made once, on the first call, and then shared; C++ guarantees that parallel first calls wait
    // for a single initialisation. The text is random and not kept, so no known password belongs
    // to the hash.
    static const std::string hash = hash_password(random_text(24, "abcdefghijklmnopqrstuvwxyz")).value_or("");
    return hash;
}

HttpResult<json> sign_in_with_password(Service& service, const json& body) {
    const auto email = address_from(body);
    if (!email) return email.failure();
    const std::string password = string_member(body, "password").value_or("");
    const std::string limit_key = "sign-in:" + *email;
    // Taken before the lookup and under the address as sent, so unknown addresses run into the
    // limit just as known ones do.
    if (!service.sign_in_failures->reserve(limit_key)) {
        return HttpError{429, "over_request_rate_limit", "Too many sign-in attempts. Try again in 15 minutes."};
    }
    const auto user = user_by_email(service, *email);
    // No stored password is longer than password_long_enough allows, so a
    // longer one is wrong without being hashed.
    const bool matches = password_long_enough(password) &&
                         password_matches(user ? user->password_hash : stand_in_hash(), password) && user;
    // The reserved attempt is not given back here, and that is what counts the failure.
    if (!matches) return HttpError{400, "invalid_credentials", "Invalid login credentials"};
    if (!user->email_confirmed_at) {
        // The password was right, so this try is given back, but earlier failures stay: after
        // three of them the count goes from four back to three, not to zero. Only a completed
        // sign-in clears it.
        service.sign_in_failures->release(limit_key);
        return HttpError{400, "email_not_confirmed", "Email not confirmed"};
    }
    service.sign_in_failures->forget(limit_key);
    return service.database->use([&](Connection& c) { return start_session(service, c, *user, "password"); });
}

HttpResult<json> refresh(Service& service, const json& body) {
    const std::string token = string_member(body, "refresh_token").value_or("");
    // Checking the token and renewing the session share one transaction, so two requests with the
    // same token can't interleave halfway. The outcome is returned as a value and becomes an HTTP
    // error only after the transaction has ended.
    const Refreshed refreshed = service.database->use(
        [&](Connection& c) { return c.transaction([&] { return refresh_session(service, c, token); }); });
    switch (refreshed.outcome) {
        case RefreshOutcome::refreshed:
            return refreshed.session;
        case RefreshOutcome::reused:
            return HttpError{400, "refresh_token_already_used", "Invalid Refresh Token: Already Used"};
        case RefreshOutcome::unknown:
            break;
    }
    return HttpError{400, "refresh_token_not_found", "Invalid Refresh Token: Refresh Token Not Found"};
}

HttpResult<json> token(Service& service, const Call& call) {
    // The grant type comes from the request parameters, while the credentials are in the JSON
    // body. A missing parameter reads as empty text and ends in the unsupported reply.
    const std::string grant = call.request.get_param_value("grant_type");
    if (grant == "password") return sign_in_with_password(service, call.body);
    if (grant == "refresh_token") return refresh(service, call.body);
    return HttpError{400, "unsupported_grant_type", "Unsupported grant type"};
}

HttpResult<json> resend(Service& service, const Call& call) {
    if (string_member(call.body, "type").value_or("") != "signup") {
        return bad_request("Only sign-up codes can be sent again.");
    }
    const auto email = address_from(call.body);
    if (!email) return email.failure();
    const auto user = user_by_email(service, *email);
    // Unknown and confirmed addresses get the same answer as a sent code.
    if (!user || user->email_confirmed_at) return json::object();
    return answer_for(send_code(service, *user, CodePurpose::confirm_email));
}

HttpResult<json> recover(Service& service, const Call& call) {
    const auto email = address_from(call.body);
    if (!email) return email.failure();
    const auto user = user_by_email(service, *email);
    // An unknown address gets the same empty object as a sent code. Unlike resend, an unconfirmed
    // account is served too, since verify confirms the address when the recovery code is used.
    if (!user) return json::object();
    return answer_for(send_code(service, *user, CodePurpose::reset_password));
}

HttpResult<json> verify(Service& service, const Call& call) {
    const std::string type = string_member(call.body, "type").value_or("");
    std::optional<CodePurpose> purpose;
    // Both names lead to the same purpose. Any type not matched here or on the next line leaves
    // purpose empty and is refused before an attempt is counted.
    if (type == "email" || type == "signup") purpose = CodePurpose::confirm_email;
    if (type == "recovery") purpose = CodePurpose::reset_password;
    if (!purpose) return bad_request("Verify requires a verification type");
    const auto email = address_from(call.body);
    if (!email) return email.failure();
    const std::string code = string_member(call.body, "token").value_or("");
    // Confirmation and recovery codes share one count per address, so switching the type gives no
    // extra guesses.
    const std::string limit_key = "code:" + *email;
    if (!service.code_failures->reserve(limit_key)) {
        return HttpError{429, "over_request_rate_limit", "Too many attempts with this code. Try again in 15 minutes."};
    }
    // Using the code, confirming the address and opening the session belong to one transaction.
    // Split up, a failure in between could use up the code and leave the user without a session.
    const auto session = service.database->use([&](Connection& connection) -> std::optional<json> {
        return connection.transaction([&]() -> std::optional<json> {
            auto user = find_user_by_email(connection, *email);
            // An unknown address and a refused code both return nothing, so the caller sees the
            // same 403 for either.
            if (!user || !use_code(service, connection, *user, *purpose, code)) return std::nullopt;
            if (!user->email_confirmed_at) {
                // A code that reached the mailbox proves the address either way.
                user->email_confirmed_at = iso_time(service.now());
                // The user in memory was updated along with the row because start_session receives
                // that copy next.
                confirm_email(connection, user->id, *user->email_confirmed_at);
            }
            return start_session(service, connection, *user, "otp");
        });
    });
    if (!session) return HttpError{403, "otp_expired", "Token has expired or is invalid"};
    // Reached only once the transaction is through; a refused code has returned above with its
    // attempt still counted.
    service.code_failures->forget(limit_key);
    return *session;
}

HttpResult<json> get_user(Service& service, const Call& call) {
    return service.database->use([&](Connection& c) { return user_json(c, call.caller().user); });
}

HttpResult<json> update_user(Service& service, const Call& call) {
    // Works on a copy, so a refusal further down leaves the caller's user unchanged.
    User user = call.caller().user;
    if (const json data = call.body.value("data", json::object()); data.is_object()) {
        const auto names = names_from(data);
        if (!names) return names.failure();
        // Tells a cleared name from an omitted one: {"full_name": " "} arrives as nullopt and
        // erases the name, while data without that member keeps the old value.
        if (data.contains("full_name")) user.full_name = names->full_name;
        if (data.contains("firm_name")) user.firm_name = names->firm_name;
    }
    // Stays empty when the body has no password, which tells the write below to leave the sessions
    // alone.
    std::optional<std::string> new_hash;
    if (call.body.contains("password")) {
        const std::string password = string_member(call.body, "password").value_or("");
        if (!password_long_enough(password)) return weak_password();
        new_hash = hash_password(password);
        if (!new_hash) return password_not_stored();
    }
    user.updated_at = iso_time(service.now());
    return service.database->use([&](Connection& connection) {
        update_profile(connection, user, new_hash);
        if (new_hash) {
            // A new password ends every other session.
            end_sessions(connection, call.caller(), "others");
        }
        return user_json(connection, user);
    });
}

HttpResult<Answered> sign_out(Service& service, const Call& call, httplib::Response& response) {
    std::string scope = call.request.get_param_value("scope");
    // Without a scope, sign-out takes the widest one. Other spellings are refused before
    // end_sessions sees them.
    if (scope.empty()) scope = "global";
    if (scope != "global" && scope != "local" && scope != "others") return bad_request("Unsupported sign-out scope");
    service.database->use([&](Connection& c) { end_sessions(c, call.caller(), scope); });
    // The status is set on the response directly, and Answered is returned in place of a JSON
    // body.
    response.status = 204;
    return Answered{};
}

// The auth API's public settings, with how this service delivers the codes
// it mails: "smtp", or "outbox" when no mail server is configured and each
// message is left in the service's outbox folder for its administrator, so
// the app does not tell the user an e-mail is on its way.
HttpResult<json> get_settings(Service& service, const Call&) {
    return json{{"external", {{"email", true}}},
                {"mail_delivery", service.config.smtp_url.empty() ? "outbox" : "smtp"}};
}

}  // namespace

void add_auth_routes(httplib::Server& server, Service& service) {
    add_routes(server, service, auth_area,
               {
                   {Method::get, "/auth/v1/settings", Access::anyone, Body::none, get_settings},
                   {Method::post, "/auth/v1/signup", Access::anyone, Body::object, sign_up},
                   {Method::post, "/auth/v1/token", Access::anyone, Body::object, token},
                   {Method::post, "/auth/v1/resend", Access::anyone, Body::object, resend},
                   {Method::post, "/auth/v1/recover", Access::anyone, Body::object, recover},
                   {Method::post, "/auth/v1/verify", Access::anyone, Body::object, verify},
                   {Method::get, "/auth/v1/user", Access::signed_in, Body::none, get_user},
                   {Method::put, "/auth/v1/user", Access::signed_in, Body::object, update_user},
                   {Method::post, "/auth/v1/logout", Access::signed_in, Body::none, sign_out},
               });
}

}  // namespace kestrium::account
