#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "database.h"

// The factor store: TOTP factors, their challenges, and recovery codes.
namespace kestrium::account {

struct Factor {
    std::string id;
    std::string secret;
    std::string status;
    std::optional<std::int64_t> last_used_step;
};

std::optional<Factor> find_factor(Connection& connection, const std::string& user_id, const std::string& factor_id);

// Adds an unverified factor unless the user already has `most` of them.
bool add_unverified_factor(Connection& connection, const std::string& user_id, const std::string& id,
                           const std::string& name, const std::string& secret, const std::string& now, int most);

// False when the user has no such factor.
bool add_challenge(Connection& connection, const std::string& user_id, const std::string& factor_id,
                   const std::string& challenge_id, std::int64_t now);

// Uses up a live challenge (made after `not_before`); false when there is
// none, or another request used it first.
bool use_challenge(Connection& connection, const std::string& challenge_id, const std::string& factor_id,
                   std::int64_t not_before);

// Records a code's time step as the factor's latest and marks it verified;
// false when that step or a later one was used already, so a code works once
// even when sent to two instances at the same moment.
bool record_factor_step(Connection& connection, const std::string& factor_id, std::int64_t step,
                        const std::string& now);

enum class RemoveFactorOutcome { removed, missing, needs_second_step };
RemoveFactorOutcome remove_factor(Connection& connection, const std::string& user_id, const std::string& factor_id,
                                  bool past_second_step);

// Replaces the user's recovery codes (stored as digests) with these.
void replace_recovery_codes(Connection& connection, const std::string& user_id,
                            const std::vector<std::string>& digests);

// Uses up a recovery code: the codes belonged to the lost authenticator, so
// the user's factors and remaining codes go with it. False when no code has
// the digest.
bool redeem_recovery_code(Connection& connection, const std::string& user_id, const std::string& digest);

}  // namespace kestrium::account
