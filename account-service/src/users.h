#pragma once

#include <optional>
#include <string>
#include <string_view>

#include "database.h"
#include "foundation/json.h"

namespace kestrium::account {

struct User {
    std::string id;
    std::string email;
    std::string password_hash;
    std::optional<std::string> full_name;
    std::optional<std::string> firm_name;
    std::optional<std::string> email_confirmed_at;
    std::optional<std::string> last_sign_in_at;
    bool legal_hold = false;
    std::string created_at;
    std::string updated_at;
};

// Trimmed and lower-cased, the form addresses are stored and compared in
// (request_checks.h's email_address also checks the shape).
std::string normalise_email(std::string_view email);

std::optional<User> find_user(Connection& connection, std::string_view id);
std::optional<User> find_user_by_email(Connection& connection, std::string_view email);
void insert_user(Connection& connection, const User& user);

// The user as the auth API returns it, with identities and factors.
json user_json(Connection& connection, const User& user);
// What an already-registered address is answered with at sign-up: a user
// with no identities, which tells the client without telling anyone else.
json registered_email_json(std::string_view email, std::string_view now);

}  // namespace kestrium::account
