#include "users.h"

#include <algorithm>
#include <cctype>

#include "crypto.h"

namespace kestrium::account {
namespace {

constexpr const char* user_columns =
    "id, email, password_hash, full_name, firm_name, email_confirmed_at, last_sign_in_at, legal_hold, created_at, "
    "updated_at";

User read_user(const Statement& row) {
    return User{row.text(0),          row.text(1),          row.text(2),          row.optional_text(3),
                row.optional_text(4), row.optional_text(5), row.optional_text(6), row.integer(7) != 0,
                row.text(8),          row.text(9)};
}

json factors_json(Connection& connection, std::string_view user_id) {
    json factors = json::array();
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

json metadata_json(const User& user) {
    json metadata = {{"email", user.email}, {"email_verified", user.email_confirmed_at.has_value()}, {"sub", user.id}};
    if (user.full_name) metadata["full_name"] = *user.full_name;
    if (user.firm_name) metadata["firm_name"] = *user.firm_name;
    return metadata;
}

}  // namespace

std::string normalise_email(std::string_view email) {
    const auto first = email.find_first_not_of(" \t\r\n");
    if (first == std::string_view::npos) return {};
    const auto last = email.find_last_not_of(" \t\r\n");
    std::string text(email.substr(first, last - first + 1));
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

void insert_user(Connection& connection, const User& user) {
    connection
        .prepare(
            "INSERT INTO users (id, email, password_hash, full_name, firm_name, email_confirmed_at, "
            "last_sign_in_at, legal_hold, created_at, updated_at) VALUES (?, ?, ?, ?, ?, ?, ?, ?, ?, ?)")
        .bind_all(user.id, user.email, user.password_hash, user.full_name, user.firm_name, user.email_confirmed_at,
                  user.last_sign_in_at, static_cast<std::int64_t>(user.legal_hold), user.created_at, user.updated_at)
        .run();
}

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
