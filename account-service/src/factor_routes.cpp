#include "crypto.h"
#include "http_replies.h"
#include "qr_svg.h"
#include "routes.h"
#include "sessions.h"
#include "totp.h"

namespace kestrium::account {
namespace {

constexpr std::int64_t challenge_lifetime_seconds = 300;
constexpr int most_unverified_factors = 10;

struct Factor {
    std::string id;
    std::string secret;
    std::string status;
    std::optional<std::int64_t> last_used_step;
};

std::optional<Factor> find_factor(Connection& connection, const std::string& user_id, const std::string& factor_id) {
    auto row =
        connection.prepare("SELECT id, secret, status, last_used_step FROM factors WHERE id = ? AND user_id = ?");
    row.bind_all(factor_id, user_id);
    if (!row.step()) return std::nullopt;
    return Factor{row.text(0), row.text(1), row.text(2),
                  row.is_null(3) ? std::nullopt : std::optional<std::int64_t>(row.integer(3))};
}

HttpError factor_not_found() { return {404, "mfa_factor_not_found", "Factor not found"}; }

HttpResult<json> enroll(Service& service, const Call& call) {
    const Caller& caller = call.caller();
    if (string_member(call.body, "factor_type").value_or("") != "totp") {
        return HttpError{422, "mfa_factor_type_not_supported", "Only TOTP factors can be enrolled."};
    }
    if (!caller.assurance_met()) return HttpError{403, "insufficient_aal", "AAL2 required to enroll a new factor"};
    std::string name = string_member(call.body, "friendly_name").value_or("");
    if (name.size() > 100) name.resize(100);
    const std::string secret = totp::base32_encode(random_bytes(20));
    const std::string uri = totp::otpauth_uri("Kestrium", caller.user.email, secret);
    const auto svg = qr_svg(uri);
    if (!svg) return HttpError{500, "unexpected_failure", "The set-up code could not be drawn."};
    const std::string id = random_uuid();
    const bool stored = service.database->use([&](Connection& connection) {
        auto count = connection.prepare("SELECT COUNT(*) FROM factors WHERE user_id = ? AND status = 'unverified'");
        count.bind_all(caller.user.id);
        if (count.step() && count.integer(0) >= most_unverified_factors) return false;
        const std::string now = iso_time(service.now());
        connection
            .prepare(
                "INSERT INTO factors (id, user_id, friendly_name, secret, status, created_at, updated_at) VALUES "
                "(?, ?, ?, ?, 'unverified', ?, ?)")
            .bind_all(id, caller.user.id, name, secret, now, now)
            .run();
        return true;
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
        if (!find_factor(connection, caller.user.id, factor_id)) return false;
        connection.prepare("INSERT INTO challenges (id, factor_id, created_at) VALUES (?, ?, ?)")
            .bind_all(id, factor_id, service.now())
            .run();
        return true;
    });
    if (!created) return factor_not_found();
    return json{{"id", id}, {"type", "totp"}, {"expires_at", service.now() + challenge_lifetime_seconds}};
}

enum class VerifyOutcome { verified, no_factor, no_challenge, wrong_code };

HttpResult<json> verify(Service& service, const Call& call) {
    const Caller& caller = call.caller();
    const std::string factor_id = call.request.matches[1];
    const std::string challenge_id = string_member(call.body, "challenge_id").value_or("");
    const std::string code = string_member(call.body, "code").value_or("");
    const std::string limit_key = "factor:" + caller.user.id;
    if (!service.factor_failures.reserve(limit_key)) {
        return HttpError{429, "over_request_rate_limit", "Too many wrong codes. Try again in 15 minutes."};
    }
    json session;
    const VerifyOutcome outcome = service.database->use([&](Connection& connection) {
        return connection.transaction([&] {
            const auto factor = find_factor(connection, caller.user.id, factor_id);
            if (!factor) return VerifyOutcome::no_factor;
            auto live = connection.prepare(
                "SELECT 1 FROM challenges WHERE id = ? AND factor_id = ? AND used = 0 AND created_at > ?");
            live.bind_all(challenge_id, factor_id, service.now() - challenge_lifetime_seconds);
            if (!live.step()) return VerifyOutcome::no_challenge;
            connection.prepare("UPDATE challenges SET used = 1 WHERE id = ?").bind_all(challenge_id).run();
            const auto secret = totp::base32_decode(factor->secret);
            const auto step = secret ? totp::matching_step(*secret, code, service.now()) : std::nullopt;
            // A code already used cannot be replayed within its window.
            if (!step || (factor->last_used_step && *step <= *factor->last_used_step)) return VerifyOutcome::wrong_code;
            const std::string now = iso_time(service.now());
            connection
                .prepare("UPDATE factors SET status = 'verified', last_used_step = ?, updated_at = ? WHERE id = ?")
                .bind_all(*step, now, factor_id)
                .run();
            auto amr = connection.prepare("SELECT amr FROM sessions WHERE id = ?");
            amr.bind_all(caller.session_id);
            json methods = amr.step() ? json::parse(amr.text(0), nullptr, false) : json::array();
            if (!methods.is_array()) methods = json::array();
            methods.insert(methods.begin(), json{{"method", "totp"}, {"timestamp", service.now()}});
            connection.prepare("UPDATE sessions SET aal = 'aal2', amr = ? WHERE id = ?")
                .bind_all(methods.dump(), caller.session_id)
                .run();
            session = reissue_session(service, connection, caller.user, caller.session_id);
            return VerifyOutcome::verified;
        });
    });
    switch (outcome) {
        case VerifyOutcome::verified:
            service.factor_failures.forget(limit_key);
            return session;
        case VerifyOutcome::no_factor:
            service.factor_failures.release(limit_key);
            return factor_not_found();
        case VerifyOutcome::no_challenge:
            service.factor_failures.release(limit_key);
            return HttpError{422, "mfa_challenge_expired",
                             "The challenge has expired or was already used. Start a new one."};
        case VerifyOutcome::wrong_code:
            break;
    }
    return HttpError{422, "mfa_verification_failed", "Invalid TOTP code entered"};
}

HttpResult<json> unenroll(Service& service, const Call& call) {
    const Caller& caller = call.caller();
    const std::string factor_id = call.request.matches[1];
    enum class Outcome { removed, missing, needs_aal2 };
    const Outcome outcome = service.database->use([&](Connection& connection) {
        const auto factor = find_factor(connection, caller.user.id, factor_id);
        if (!factor) return Outcome::missing;
        if (factor->status == "verified" && caller.aal != "aal2") return Outcome::needs_aal2;
        connection.prepare("DELETE FROM factors WHERE id = ?").bind_all(factor_id).run();
        return Outcome::removed;
    });
    if (outcome == Outcome::missing) return factor_not_found();
    if (outcome == Outcome::needs_aal2) {
        return HttpError{403, "insufficient_aal", "AAL2 required to unenroll a verified factor"};
    }
    return json{{"id", factor_id}};
}

}  // namespace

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
