/*
 * Keeps the account rows in the users table and shapes them into the JSON the auth API answers
 * with. Reads share one column list and one row reader, and writes put their conditions into the
 * SQL itself, so the database decides whether a row changes and the code learns the result from
 * the row count or a returned row. Lookups and sign-ups compare the address exactly as passed, so
 * callers normalise it first; only the legal hold does that for itself.
 */
#include "users.h"

#include <algorithm>
#include <cctype>

#include "crypto.h"

namespace kestrium::account {
namespace {

// read_user picks these columns by position, so a column added, removed or moved here must change
// there too.
constexpr const char* user_columns =
    "id, email, password_hash, full_name, firm_name, email_confirmed_at, last_sign_in_at, legal_hold, created_at, "
    "updated_at";

// Expects a row that step() has just fetched with user_columns. Columns 3 to 6 may be NULL and
// become empty optionals; the hold is stored as an integer, and any value but 0 counts as on.
User read_user(const Statement& row) {
    return User{row.text(0),          row.text(1),          row.text(2),          row.optional_text(3),
                row.optional_text(4), row.optional_text(5), row.optional_text(6), row.integer(7) != 0,
                row.text(8),          row.text(9)};
}

json factors_json(Connection& connection, std::string_view user_id) {
    json factors = json::array();
    // The id breaks ties between factors created at the same moment, so the order stays the same
    // from one answer to the next.
    auto rows = connection.prepare(
        "SELECT id, friendly_name, status, created_at, updated_at FROM factors WHERE user_id = ? ORDER BY created_at, "
        "id");
    rows.bind_all(user_id);
    while (rows.step()) {
        factors.push_back({{"id", rows.text(0)},
                           {"friendly_name", rows.text(1)},
                           {"factor_type", "totp"},
                           {"status", rows.text(2)},
                           {"created_at", rows.text(3)},
                           {"updated_at", rows.text(4)}});
    }
    return factors;
}

// Names that are not set are left out instead of being sent as null, so clients see no such
// member.
json metadata_json(const User& user) {
    json metadata = {{"email", user.email}, {"email_verified", user.email_confirmed_at.has_value()}, {"sub", user.id}};
    if (user.full_name) metadata["full_name"] = *user.full_name;
    if (user.firm_name) metadata["firm_name"] = *user.firm_name;
    return metadata;
}

}  // namespace

std::string normalise_email(std::string_view email) {
    const auto first = email.find_first_not_of(" \t\r\n");
    // An address of nothing but blanks becomes an empty string; without this check, first would be
    // npos and substr would throw.
    if (first == std::string_view::npos) return {};
    const auto last = email.find_last_not_of(" \t\r\n");
    std::string text(email.substr(first, last - first + 1));
    // The lambda takes unsigned char because std::tolower is undefined for negative values, which
    // bytes above 0x7f would be where char is signed.
    std::transform(text.begin(), text.end(), text.begin(), [](unsigned char c) { return std::tolower(c); });
    return text;
}

std::optional<User> find_user(Connection& connection, std::string_view id) {
    auto row = connection.prepare(std::string("SELECT ") + user_columns + " FROM users WHERE id = ?");
    row.bind_all(id);
    if (!row.step()) return std::nullopt;
    return read_user(row);
}

std::optional<User> find_user_by_email(Connection& connection, std::string_view email) {
    auto row = connection.prepare(std::string("SELECT ") + user_columns + " FROM users WHERE email = ?");
    row.bind_all(email);
    if (!row.step()) return std::nullopt;
    return read_user(row);
}

SignUpOutcome store_sign_up(Connection& connection, User& user) {
    // Each step is one conditional statement, so two sign-ups for one
    // address on two instances meet in the unique email, not in a read.
    const auto inserted =
        connection
            .prepare(
                "INSERT INTO users (id, email, password_hash, full_name, firm_name, email_confirmed_at, "
                "last_sign_in_at, legal_hold, created_at, updated_at) VALUES (?, ?, ?, ?, ?, ?, ?, ?, ?, ?) "
                "ON CONFLICT (email) DO NOTHING")
            .bind_all(user.id, user.email, user.password_hash, user.full_name, user.firm_name, user.email_confirmed_at,
                      user.last_sign_in_at, static_cast<std::int64_t>(user.legal_hold), user.created_at,
                      user.updated_at)
            .run();
    // ON CONFLICT DO NOTHING leaves the count at 0 when the address exists, and only then does the
    // update below run.
    if (inserted == 1) return SignUpOutcome::created;
    // The existing row keeps its id and creation time, so RETURNING fetches them and the caller's
    // freshly made values are overwritten below. The NULL condition is checked in the same
    // statement that writes, so a confirmation arriving in between cannot have its password
    // replaced.
    auto replaced = connection.prepare(
        "UPDATE users SET password_hash = ?, full_name = ?, firm_name = ?, updated_at = ? WHERE email = ? AND "
        "email_confirmed_at IS NULL RETURNING id, created_at");
    replaced.bind_all(user.password_hash, user.full_name, user.firm_name, user.updated_at, user.email);
    if (!replaced.step()) return SignUpOutcome::registered;
    user.id = replaced.text(0);
    user.created_at = replaced.text(1);
    return SignUpOutcome::replaced;
}

// The NULL condition keeps the first confirmation time: confirming again matches no row and
// changes nothing.
void confirm_email(Connection& connection, const std::string& user_id, const std::string& at) {
    connection
        .prepare("UPDATE users SET email_confirmed_at = ?, updated_at = ? WHERE id = ? AND email_confirmed_at IS NULL")
        .bind_all(at, at, user_id)
        .run();
}

void record_sign_in(Connection& connection, const std::string& user_id, const std::string& at) {
    connection.prepare("UPDATE users SET last_sign_in_at = ? WHERE id = ?").bind_all(at, user_id).run();
}

// An empty new_hash is bound as NULL, so COALESCE falls back to the stored hash. The names have no
// such fallback: an empty optional clears the column, so callers pass a user that already holds
// the names to keep.
void update_profile(Connection& connection, const User& user, const std::optional<std::string>& new_hash) {
    connection
        .prepare(
            "UPDATE users SET password_hash = COALESCE(?, password_hash), full_name = ?, firm_name = ?, "
            "updated_at = ? WHERE id = ?")
        .bind_all(new_hash, user.full_name, user.firm_name, user.updated_at, user.id)
        .run();
}

// Checking the hold and deleting are one statement, so a hold set at the same time cannot slip in
// between. False means either that the account is held or that the id is unknown.
bool delete_user_unless_held(Connection& connection, const std::string& user_id) {
    return connection.prepare("DELETE FROM users WHERE id = ? AND legal_hold = 0").bind_all(user_id).run() == 1;
}

bool set_legal_hold(Connection& connection, const std::string& email, bool on) {
    return connection.prepare("UPDATE users SET legal_hold = ? WHERE email = ?")
               .bind_all(static_cast<std::int64_t>(on), normalise_email(email))
               .run() > 0;
}

// The single email identity has no id of its own and uses the user's id for all three id members.
// Times that are not set are sent as null, and the factors are read from the database on each
// call, so they can be newer than the user passed in.
json user_json(Connection& connection, const User& user) {
    const json metadata = metadata_json(user);
    json identity = {{"identity_id", user.id},
                     {"id", user.id},
                     {"user_id", user.id},
                     {"identity_data", metadata},
                     {"provider", "email"},
                     {"email", user.email},
                     {"created_at", user.created_at},
                     {"updated_at", user.updated_at}};
    json body = {{"id", user.id},
                 {"aud", "authenticated"},
                 {"role", "authenticated"},
                 {"email", user.email},
                 {"email_confirmed_at", user.email_confirmed_at ? json(*user.email_confirmed_at) : json(nullptr)},
                 {"confirmed_at", user.email_confirmed_at ? json(*user.email_confirmed_at) : json(nullptr)},
                 {"last_sign_in_at", user.last_sign_in_at ? json(*user.last_sign_in_at) : json(nullptr)},
                 {"app_metadata", {{"provider", "email"}, {"providers", {"email"}}}},
                 {"user_metadata", metadata},
                 {"identities", json::array({identity})},
                 {"factors", factors_json(connection, user.id)},
                 {"created_at", user.created_at},
                 {"updated_at", user.updated_at},
                 {"is_anonymous", false}};
    return body;
}

json registered_email_json(std::string_view email, std::string_view now) {
    // The id is random on each call and belongs to no stored user, so the answer does not give
    // away the real account's id.
    return {{"id", random_uuid()},
            {"aud", "authenticated"},
            {"role", "authenticated"},
            {"email", email},
            {"app_metadata", {{"provider", "email"}, {"providers", {"email"}}}},
            {"user_metadata", json::object()},
            {"identities", json::array()},
            {"created_at", now},
            {"updated_at", now},
            {"is_anonymous", false}};
}

}  // namespace kestrium::account
