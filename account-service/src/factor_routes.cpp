/*
 * Handles the TOTP factor endpoints: enrolling, opening a challenge, verifying a code and removing
 * a factor. A client enrols to get a secret, opens a challenge, then sends the challenge's id and
 * a code to verify, which marks the factor verified, raises the session and returns a reissued
 * one. Handlers work on the database inside a use call and choose the HTTP answer from its outcome
 * afterwards. Wrong codes count against a limit kept per user, not per factor.
 */
#include "crypto.h"
#include "factors.h"
#include "http_replies.h"
#include "qr_svg.h"
#include "routes.h"
#include "sessions.h"
#include "totp.h"

namespace kestrium::account {
namespace {

// Sets both the expiry told to the client and the cut-off in verify: at time 1000, only challenges
// created after 700 are accepted.
constexpr std::int64_t challenge_lifetime_seconds = 300;
constexpr int most_unverified_factors = 10;

// Also the answer for another user's factor, since the store matches on user id as well; the
// caller cannot tell the two cases apart.
HttpError factor_not_found() { return {404, "mfa_factor_not_found", "Factor not found"}; }

HttpResult<json> enroll(Service& service, const Call& call) {
    const Caller& caller = call.caller();
    if (string_member(call.body, "factor_type").value_or("") != "totp") {
        return HttpError{422, "mfa_factor_type_not_supported", "Only TOTP factors can be enrolled."};
    }
    if (!caller.assurance_met()) return HttpError{403, "insufficient_aal", "AAL2 required to enroll a new factor"};
    std::string name = string_member(call.body, "friendly_name").value_or("");
    if (name.size() > 100) name.resize(100);
    // Twenty bytes are 160 bits, which fill exactly 32 base32 characters with no padding.
    const std::string secret = totp::base32_encode(random_bytes(20));
    const std::string uri = totp::otpauth_uri("Kestrium", caller.user.email, secret);
    // Drawn before the factor is stored, so a failure here leaves no half-enrolled factor counting
    // towards the limit.
    const auto svg = qr_svg(uri);
    if (!svg) return HttpError{500, "unexpected_failure", "The set-up code could not be drawn."};
    const std::string id = random_uuid();
    const bool stored = service.database->use([&](Connection& connection) {
        return add_unverified_factor(connection, caller.user.id, id, name, secret, iso_time(service.now()),
                                     most_unverified_factors);
    });
    if (!stored) {
        return HttpError{422, "too_many_enrolled_mfa_factors", "Remove unverified factors before adding another."};
    }
    return json{{"id", id},
                {"type", "totp"},
                {"friendly_name", name},
                {"totp", {{"qr_code", "data:image/svg+xml;utf-8," + *svg}, {"secret", secret}, {"uri", uri}}}};
}

HttpResult<json> challenge(Service& service, const Call& call) {
    const Caller& caller = call.caller();
    const std::string factor_id = call.request.matches[1];
    const std::string id = random_uuid();
    const bool created = service.database->use([&](Connection& connection) {
        return add_challenge(connection, caller.user.id, factor_id, id, service.now());
    });
    if (!created) return factor_not_found();
    return json{{"id", id}, {"type", "totp"}, {"expires_at", service.now() + challenge_lifetime_seconds}};
}

// Carries the decision out of the transaction, so the failure limit and the reply are settled only
// after the commit.
enum class VerifyOutcome { verified, no_factor, no_challenge, wrong_code };

HttpResult<json> verify(Service& service, const Call& call) {
    const Caller& caller = call.caller();
    const std::string factor_id = call.request.matches[1];
    const std::string challenge_id = string_member(call.body, "challenge_id").value_or("");
    const std::string code = string_member(call.body, "code").value_or("");
    const std::string limit_key = "factor:" + caller.user.id;
    // Reserved before the code is looked at, so requests sent together each need a place of their
    // own. The outcome below decides whether the place is given back.
    if (!service.factor_failures->reserve(limit_key)) {
        return HttpError{429, "over_request_rate_limit", "Too many wrong codes. Try again in 15 minutes."};
    }
    json session;
    const VerifyOutcome outcome = service.database->use([&](Connection& connection) {
        return connection.transaction([&] {
            const auto factor = find_factor(connection, caller.user.id, factor_id);
            if (!factor) return VerifyOutcome::no_factor;
            // The challenge is used up before the code is checked. A wrong code returns normally,
            // so the transaction commits and the next try needs a new challenge.
            if (!use_challenge(connection, challenge_id, factor_id, service.now() - challenge_lifetime_seconds)) {
                return VerifyOutcome::no_challenge;
            }
            const auto secret = totp::base32_decode(factor->secret);
            // A stored secret that does not decode gives no step and ends as a wrong code.
            const auto step = secret ? totp::matching_step(*secret, code, service.now()) : std::nullopt;
            // A code already used cannot be replayed within its window.
            if (!step || !record_factor_step(connection, factor_id, *step, iso_time(service.now()))) {
                return VerifyOutcome::wrong_code;
            }
            // Shares the transaction with the factor and challenge updates: if reissuing throws,
            // all of them roll back and the same code can be sent again.
            raise_session(connection, caller.session_id, service.now());
            session = reissue_session(service, connection, caller.user, caller.session_id);
            return VerifyOutcome::verified;
        });
    });
    switch (outcome) {
        case VerifyOutcome::verified:
            service.factor_failures->forget(limit_key);
            return session;
        case VerifyOutcome::no_factor:
            // No code was tested in this case or the next, so the attempt is not held against the
            // user.
            service.factor_failures->release(limit_key);
            return factor_not_found();
        case VerifyOutcome::no_challenge:
            service.factor_failures->release(limit_key);
            return HttpError{422, "mfa_challenge_expired",
                             "The challenge has expired or was already used. Start a new one."};
        case VerifyOutcome::wrong_code:
            // Neither forget nor release is called, so the reserved attempt stays counted.
            break;
    }
    return HttpError{422, "mfa_verification_failed", "Invalid TOTP code entered"};
}

HttpResult<json> unenroll(Service& service, const Call& call) {
    const Caller& caller = call.caller();
    const std::string factor_id = call.request.matches[1];
    const auto outcome = service.database->use([&](Connection& connection) {
        // The session's level is passed down for the DELETE to weigh, because a status read here
        // could change before the delete runs.
        return remove_factor(connection, caller.user.id, factor_id, caller.aal == "aal2");
    });
    if (outcome == RemoveFactorOutcome::missing) return factor_not_found();
    if (outcome == RemoveFactorOutcome::needs_second_step) {
        return HttpError{403, "insufficient_aal", "AAL2 required to unenroll a verified factor"};
    }
    return json{{"id", factor_id}};
}

}  // namespace

// The id patterns take 36 characters of lower-case hex digits and hyphens, the form random_uuid
// produces, and capture them as matches[1] for the handlers.
void add_factor_routes(httplib::Server& server, Service& service) {
    add_routes(
        server, service, auth_area,
        {
            {Method::post, "/auth/v1/factors", Access::signed_in, Body::object, enroll},
            {Method::post, R"(/auth/v1/factors/([0-9a-f-]{36})/challenge)", Access::signed_in, Body::none, challenge},
            {Method::post, R"(/auth/v1/factors/([0-9a-f-]{36})/verify)", Access::signed_in, Body::object, verify},
            {Method::del, R"(/auth/v1/factors/([0-9a-f-]{36}))", Access::signed_in, Body::none, unenroll},
        });
}

}  // namespace kestrium::account
