/*
 * Stores TOTP factors, challenges and recovery codes, and settles competing requests in SQL.
 * Single-use rules are conditions inside an UPDATE or DELETE, and the count of changed rows tells
 * the caller whether it won. Where several statements must agree, a transaction holds them
 * together, and the user's lock is taken first when a count or a whole set is at stake.
 * use_challenge and record_factor_step do not check the user id, so the factor has to be looked up
 * for that user beforehand.
 */
#include "factors.h"

namespace kestrium::account {

std::optional<Factor> find_factor(Connection& connection, const std::string& user_id, const std::string& factor_id) {
    auto row =
        connection.prepare("SELECT id, secret, status, last_used_step FROM factors WHERE id = ? AND user_id = ?");
    row.bind_all(factor_id, user_id);
    if (!row.step()) return std::nullopt;
    // integer() reads NULL as 0, so is_null is asked first to keep "no code accepted yet" apart
    // from a real step.
    return Factor{row.text(0), row.text(1), row.text(2),
                  row.is_null(3) ? std::nullopt : std::optional<std::int64_t>(row.integer(3))};
}

bool add_unverified_factor(Connection& connection, const std::string& user_id, const std::string& id,
                           const std::string& name, const std::string& secret, const std::string& now, int most) {
    return connection.transaction([&] {
        // The count holds until the insert, on every instance.
        connection.lock_user(user_id);
        auto count = connection.prepare("SELECT COUNT(*) FROM factors WHERE user_id = ? AND status = 'unverified'");
        count.bind_all(user_id);
        // With most at 10, a count of 9 lets the tenth in and a count of 10 refuses. Verified
        // factors are not counted.
        if (count.step() && count.integer(0) >= most) return false;
        connection
            .prepare(
                "INSERT INTO factors (id, user_id, friendly_name, secret, status, created_at, updated_at) VALUES "
                "(?, ?, ?, ?, 'unverified', ?, ?)")
            .bind_all(id, user_id, name, secret, now, now)
            .run();
        return true;
    });
}

bool add_challenge(Connection& connection, const std::string& user_id, const std::string& factor_id,
                   const std::string& challenge_id, std::int64_t now) {
    // The new row is selected from the factor itself, so a missing factor or another user's
    // inserts nothing and the count is 0. The casts give the selected placeholders definite types.
    return connection
               .prepare(
                   "INSERT INTO challenges (id, factor_id, created_at) SELECT CAST(? AS TEXT), id, CAST(? AS BIGINT) "
                   "FROM "
                   "factors WHERE id = ? AND "
                   "user_id = ?")
               .bind_all(challenge_id, now, factor_id, user_id)
               .run() == 1;
}

bool use_challenge(Connection& connection, const std::string& challenge_id, const std::string& factor_id,
                   std::int64_t not_before) {
    // Of two requests with the same challenge, the second finds used already 1 and changes no row.
    // The age test is strict: a challenge made exactly at not_before is too old.
    return connection
               .prepare("UPDATE challenges SET used = 1 WHERE id = ? AND factor_id = ? AND used = 0 AND created_at > ?")
               .bind_all(challenge_id, factor_id, not_before)
               .run() == 1;
}

bool record_factor_step(Connection& connection, const std::string& factor_id, std::int64_t step,
                        const std::string& now) {
    // step is bound twice, as the new value and as the bound. With 50 recorded, 49 and 50 change
    // nothing and 51 is accepted.
    return connection
               .prepare(
                   "UPDATE factors SET status = 'verified', last_used_step = ?, updated_at = ? WHERE id = ? AND "
                   "(last_used_step IS NULL OR last_used_step < ?)")
               .bind_all(step, now, factor_id, step)
               .run() == 1;
}

RemoveFactorOutcome remove_factor(Connection& connection, const std::string& user_id, const std::string& factor_id,
                                  bool past_second_step) {
    // The status is checked in the delete itself, so a factor verified in
    // the meantime is not removed from a first-step session.
    const auto removed =
        connection.prepare("DELETE FROM factors WHERE id = ? AND user_id = ? AND (status = 'unverified' OR ? = 1)")
            .bind_all(factor_id, user_id, static_cast<std::int64_t>(past_second_step))
            .run();
    if (removed == 1) return RemoveFactorOutcome::removed;
    // Nothing was deleted, so this lookup only picks the reason: a factor still there was verified
    // and the session had not passed the second step.
    return find_factor(connection, user_id, factor_id) ? RemoveFactorOutcome::needs_second_step
                                                       : RemoveFactorOutcome::missing;
}

void replace_recovery_codes(Connection& connection, const std::string& user_id,
                            const std::vector<std::string>& digests) {
    connection.transaction([&] {
        // Two sets generated at once end as one of them, not both.
        connection.lock_user(user_id);
        // Deleting first makes older codes stop working; an empty list of digests leaves the user
        // with none.
        connection.prepare("DELETE FROM recovery_codes WHERE user_id = ?").bind_all(user_id).run();
        for (const auto& digest : digests) {
            // A repeated digest is skipped instead of failing the whole replacement.
            connection.prepare("INSERT INTO recovery_codes (user_id, code_digest) VALUES (?, ?) ON CONFLICT DO NOTHING")
                .bind_all(user_id, digest)
                .run();
        }
    });
}

bool redeem_recovery_code(Connection& connection, const std::string& user_id, const std::string& digest) {
    return connection.transaction([&] {
        // The delete is itself the test: when one code is sent twice at once, only one request
        // removes the row and goes on.
        const auto used = connection.prepare("DELETE FROM recovery_codes WHERE user_id = ? AND code_digest = ?")
                              .bind_all(user_id, digest)
                              .run();
        if (used == 0) return false;
        connection.prepare("DELETE FROM factors WHERE user_id = ?").bind_all(user_id).run();
        connection.prepare("DELETE FROM recovery_codes WHERE user_id = ?").bind_all(user_id).run();
        return true;
    });
}

}  // namespace kestrium::account
