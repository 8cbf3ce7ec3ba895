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

enum class SignUpOutcome { created, replaced, registered };
// Stores a sign-up. A new address is created. An unconfirmed one is
// replaced: whoever signed up first without confirming may not own the
// address, so the newest sign-up's password and names win and `user` takes
// the stored id and creation time. A confirmed address is left alone.
SignUpOutcome store_sign_up(Connection& connection, User& user);

void confirm_email(Connection& connection, const std::string& user_id, const std::string& at);
void record_sign_in(Connection& connection, const std::string& user_id, const std::string& at);
// Names as given; the password hash only when new_hash holds one.
void update_profile(Connection& connection, const User& user, const std::optional<std::string>& new_hash);
// Deletes the user and everything they own, unless a legal hold keeps it.
bool delete_user_unless_held(Connection& connection, const std::string& user_id);
// False when no account uses the address.
bool set_legal_hold(Connection& connection, const std::string& email, bool on);

// The user as the auth API returns it, with identities and factors.
json user_json(Connection& connection, const User& user);
// What an already-registered address is answered with at sign-up: a user
// with no identities, which tells the client without telling anyone else.
json registered_email_json(std::string_view email, std::string_view now);

}  // namespace kestrium::account
