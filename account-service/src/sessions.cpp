/*
 * Opens, renews, raises and ends sign-in sessions, whose database rows are the authority behind
 * the signed access tokens. start_session, reissue_session and refresh_session all finish in
 * issue_tokens, which signs the claims and stores a digest of a fresh refresh token. authenticate
 * goes the other way, from token back to session row and user, so deleting the row cuts off both
 * kinds of token. Functions given a Connection open no transaction of their own, so grouping their
 * statements is up to the caller.
 */
#include "sessions.h"

#include "crypto.h"
#include "jwt.h"

namespace kestrium::account {
namespace {

struct SessionRow {
    std::string user_id;
    std::string aal;
    json amr;
};

std::optional<SessionRow> find_session(Connection& connection, const std::string& id) {
    auto row = connection.prepare("SELECT user_id, aal, amr FROM sessions WHERE id = ?");
    row.bind_all(id);
    if (!row.step()) return std::nullopt;
    // Parsing with exceptions off turns malformed amr text into a discarded value instead of a
    // throw. raise_session parses the same way and starts again from an empty array in that case.
    return SessionRow{row.text(0), row.text(1), json::parse(row.text(2), nullptr, false)};
}

json issue_tokens(Service& service, Connection& connection, const User& user, const std::string& session_id,
                  const SessionRow& session) {
    // One reading of the clock feeds iat, exp and expires_at so they agree: with now 1000 and the
    // default 3600 seconds, both expiry values are 4600.
    const std::int64_t now = service.now();
    const std::int64_t expires_at = now + service.config.access_token_seconds;
    json user_metadata = json::object();
    if (user.full_name) user_metadata["full_name"] = *user.full_name;
    if (user.firm_name) user_metadata["firm_name"] = *user.firm_name;
    const json claims = {{"iss", "kestrium-account"},
                         {"sub", user.id},
                         {"aud", "authenticated"},
                         {"exp", expires_at},
                         {"iat", now},
                         {"email", user.email},
                         {"role", "authenticated"},
                         {"aal", session.aal},
                         {"amr", session.amr},
                         {"session_id", session_id},
                         {"is_anonymous", false},
                         {"app_metadata", {{"provider", "email"}, {"providers", {"email"}}}},
                         {"user_metadata", user_metadata}};
    // The 24 random bytes become 32 base64url characters. Just their digest is stored, so the
    // token cannot be read back from the table later.
    const std::string refresh_token = base64url_encode(random_bytes(24));
    connection.prepare("INSERT INTO refresh_tokens (token_digest, session_id, created_at) VALUES (?, ?, ?)")
        .bind_all(service.digest("refresh", refresh_token), session_id, now)
        .run();
    return {{"access_token", sign_jwt(claims, service.token_key)},
            {"token_type", "bearer"},
            {"expires_in", service.config.access_token_seconds},
            {"expires_at", expires_at},
            {"refresh_token", refresh_token},
            {"user", user_json(connection, user)}};
}

}  // namespace

bool has_verified_factor(Connection& connection, const std::string& user_id) {
    auto row = connection.prepare("SELECT 1 FROM factors WHERE user_id = ? AND status = 'verified' LIMIT 1");
    row.bind_all(user_id);
    return row.step();
}

std::optional<Caller> authenticate(Service& service, const httplib::Request& request) {
    const std::string header = request.get_header_value("Authorization");
    if (!header.starts_with("Bearer ")) return std::nullopt;
    const auto claims = verify_jwt(std::string_view(header).substr(7), service.token_key, service.now());
    if (!claims || !(*claims)["session_id"].is_string() || !(*claims)["sub"].is_string()) return std::nullopt;
    const std::string session_id = (*claims)["session_id"].get<std::string>();
    return service.database->use([&](Connection& connection) -> std::optional<Caller> {
        // The row is read on each request, and the level comes from it rather than from the
        // token's aal claim, so a raised session counts as aal2 even with a token issued before
        // the rise.
        const auto session = find_session(connection, session_id);
        if (!session || session->user_id != (*claims)["sub"].get<std::string>()) return std::nullopt;
        auto user = find_user(connection, session->user_id);
        if (!user) return std::nullopt;
        // Worked out before the return because the braces there evaluate left to right and move
        // user out first.
        const bool verified = has_verified_factor(connection, user->id);
        return Caller{std::move(*user), session_id, session->aal, verified};
    });
}

json start_session(Service& service, Connection& connection, const User& user, const std::string& method) {
    const std::string session_id = random_uuid();
    const SessionRow session{user.id, "aal1", json::array({{{"method", method}, {"timestamp", service.now()}}})};
    connection.prepare("INSERT INTO sessions (id, user_id, aal, amr, created_at) VALUES (?, ?, ?, ?, ?)")
        .bind_all(session_id, user.id, session.aal, session.amr.dump(), service.now())
        .run();
    record_sign_in(connection, user.id, iso_time(service.now()));
    // The user passed in predates this sign-in, so a copy carries the new time into the reply.
    User signed_in = user;
    signed_in.last_sign_in_at = iso_time(service.now());
    return issue_tokens(service, connection, signed_in, session_id, session);
}

// Reads the row afresh so the new claims carry its current aal and amr. After a second step,
// raise_session must therefore run first, or the tokens would still say aal1.
json reissue_session(Service& service, Connection& connection, const User& user, const std::string& session_id) {
    const auto session = find_session(connection, session_id);
    if (!session) throw DatabaseError("the session disappeared while it was being raised");
    return issue_tokens(service, connection, user, session_id, *session);
}

Refreshed refresh_session(Service& service, Connection& connection, const std::string& refresh_token) {
    const std::string digest = service.digest("refresh", refresh_token);
    // Marking the token used is the check: of two refreshes with one token,
    // on any instances, exactly one changes the row; the other finds it used.
    auto taken = connection.prepare(
        "UPDATE refresh_tokens SET used = 1 WHERE token_digest = ? AND used = 0 RETURNING session_id");
    taken.bind_all(digest);
    if (!taken.step()) {
        // No row changed, so the token is either already used or not on record. This lookup tells
        // the two apart, and a token not on record returns the default outcome, unknown.
        auto known = connection.prepare("SELECT session_id FROM refresh_tokens WHERE token_digest = ?");
        known.bind_all(digest);
        if (!known.step()) return {};
        // One of the two holders is not the user: the whole family goes.
        connection.prepare("DELETE FROM sessions WHERE id = ?").bind_all(known.text(0)).run();
        return {RefreshOutcome::reused, {}};
    }
    const std::string session_id = taken.text(0);
    const auto session = find_session(connection, session_id);
    if (!session) return {};
    const auto user = find_user(connection, session->user_id);
    if (!user) return {};
    return {RefreshOutcome::refreshed, issue_tokens(service, connection, *user, session_id, *session)};
}

void raise_session(Connection& connection, const std::string& session_id, std::int64_t now) {
    auto amr = connection.prepare("SELECT amr FROM sessions WHERE id = ?");
    amr.bind_all(session_id);
    // A missing session gives an empty array here and an UPDATE below that matches nothing, so no
    // error is reported; reissue_session is where the absence throws.
    json methods = amr.step() ? json::parse(amr.text(0), nullptr, false) : json::array();
    if (!methods.is_array()) methods = json::array();
    methods.insert(methods.begin(), json{{"method", "totp"}, {"timestamp", now}});
    connection.prepare("UPDATE sessions SET aal = 'aal2', amr = ? WHERE id = ?")
        .bind_all(methods.dump(), session_id)
        .run();
}

void end_sessions(Connection& connection, const Caller& caller, const std::string& scope) {
    if (scope == "local") {
        connection.prepare("DELETE FROM sessions WHERE id = ?").bind_all(caller.session_id).run();
    } else if (scope == "others") {
        connection.prepare("DELETE FROM sessions WHERE user_id = ? AND id <> ?")
            .bind_all(caller.user.id, caller.session_id)
            .run();
    } else {
        // Any scope other than "local" or "others" lands here and ends every session of the user,
        // the caller's own included.
        connection.prepare("DELETE FROM sessions WHERE user_id = ?").bind_all(caller.user.id).run();
    }
}

}  // namespace kestrium::account
