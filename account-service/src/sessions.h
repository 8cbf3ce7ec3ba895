#pragma once

#include <httplib.h>

#include <optional>
#include <string>

#include "foundation/json.h"
#include "service.h"
#include "users.h"

namespace kestrium::account {

// Who a request comes from, by its bearer token.
struct Caller {
    User user;
    std::string session_id;
    std::string aal;  // "aal1" or "aal2"
    bool has_verified_factor = false;

    // Two-step users reach their data only after the second step.
    bool assurance_met() const { return !has_verified_factor || aal == "aal2"; }
};

// Verifies the bearer access token: signature, expiry, and that its session
// still exists (signed-out sessions and deleted users stop at once).
std::optional<Caller> authenticate(Service& service, const httplib::Request& request);

// A new session for a user who just proved who they are with `method`
// ("password" or "otp"), as the auth API's session response.
json start_session(Service& service, Connection& connection, const User& user, const std::string& method);

// New tokens for an existing session, e.g. after its assurance level rose.
json reissue_session(Service& service, Connection& connection, const User& user, const std::string& session_id);

// Rotates a refresh token. A token used twice ends its whole session, since
// one of the two holders is not the user.
enum class RefreshOutcome { refreshed, unknown, reused };
struct Refreshed {
    RefreshOutcome outcome = RefreshOutcome::unknown;
    json session;
};
Refreshed refresh_session(Service& service, Connection& connection, const std::string& refresh_token);

// The session passed the second step: aal2, with the method first in its amr.
void raise_session(Connection& connection, const std::string& session_id, std::int64_t now);

void end_sessions(Connection& connection, const Caller& caller, const std::string& scope);

bool has_verified_factor(Connection& connection, const std::string& user_id);

}  // namespace kestrium::account
