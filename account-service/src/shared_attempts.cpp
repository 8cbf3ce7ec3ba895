/*
 * Limits attempts per key with one database row per attempt, so instances that share the database
 * share the count. reserve drops the key's expired rows, counts the rest and adds one if there is
 * room; release takes back one attempt and forget clears the key. Rows carry a digest of the key,
 * not the key itself.
 */
#include "shared_attempts.h"

#include "crypto.h"

namespace kestrium::account {
namespace {

// Wall-clock time, which every instance agrees on.
std::int64_t now_ms() {
    return std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::system_clock::now().time_since_epoch())
        .count();
}

// Clears the whole table's expired rows once in this many reserves.
constexpr unsigned prune_every = 256;

}  // namespace

bool SharedAttemptLimiter::reserve(std::string_view key) {
    const std::string digest = hex(sha256(key));
    const std::int64_t now = now_ms();
    // The window's edge counts as expired: with a 60000 ms window at time 100000, rows stamped
    // 40000 or earlier go.
    const std::int64_t expired = now - window_.count();
    // The atomic increment hands each call its own number, so of 256 calls made at once just one
    // is picked to sweep.
    const bool prune_all = ++reserves_ % prune_every == 0;
    return database_.use([&](Connection& connection) {
        return connection.transaction([&] {
            // Reserves for one key take turns on every instance, so two of
            // them cannot both see room for one more.
            connection.prepare("SELECT pg_advisory_xact_lock(hashtextextended(?, 0))")
                .bind_all(name_ + ":" + digest)
                .run();
            connection.prepare("DELETE FROM attempts WHERE limiter = ? AND key_digest = ? AND attempted_at_ms <= ?")
                .bind_all(name_, digest, expired)
                .run();
            auto count = connection.prepare("SELECT COUNT(*) FROM attempts WHERE limiter = ? AND key_digest = ?");
            count.bind_all(name_, digest);
            // A refused call adds no row, so being turned away does not lengthen the wait.
            if (count.step() && count.integer(0) >= limit_) return false;
            connection.prepare("INSERT INTO attempts (limiter, key_digest, attempted_at_ms) VALUES (?, ?, ?)")
                .bind_all(name_, digest, now)
                .run();
            if (prune_all) {
                connection.prepare("DELETE FROM attempts WHERE limiter = ? AND attempted_at_ms <= ?")
                    .bind_all(name_, expired)
                    .run();
            }
            return true;
        });
    });
}

void SharedAttemptLimiter::release(std::string_view key) {
    const std::string digest = hex(sha256(key));
    database_.use([&](Connection& connection) {
        // Removes the highest id, whichever caller added it; the count still falls by one. With no
        // rows MAX is NULL and nothing matches.
        connection
            .prepare(
                "DELETE FROM attempts WHERE id = (SELECT MAX(id) FROM attempts WHERE limiter = ? AND key_digest = ?)")
            .bind_all(name_, digest)
            .run();
    });
}

void SharedAttemptLimiter::forget(std::string_view key) {
    const std::string digest = hex(sha256(key));
    database_.use([&](Connection& connection) {
        connection.prepare("DELETE FROM attempts WHERE limiter = ? AND key_digest = ?").bind_all(name_, digest).run();
    });
}

std::size_t SharedAttemptLimiter::keys() {
    return database_.use([&](Connection& connection) {
        // Filters by time because idle keys keep expired rows until a sweep; the comparison is the
        // exact opposite of the one reserve deletes by.
        auto count = connection.prepare(
            "SELECT COUNT(DISTINCT key_digest) FROM attempts WHERE limiter = ? AND attempted_at_ms > ?");
        count.bind_all(name_, now_ms() - window_.count());
        return count.step() ? static_cast<std::size_t>(count.integer(0)) : 0u;
    });
}

}  // namespace kestrium::account
