#pragma once

#include <string>

#include "service.h"
#include "users.h"

namespace kestrium::account {

enum class CodePurpose { confirm_email, reset_password };
enum class SendOutcome { sent, too_soon, mail_failed };

// Makes a fresh 6-digit code for the purpose (replacing any earlier one) and
// mails it. A second code within a minute of the last is refused.
SendOutcome send_code(Service& service, const User& user, CodePurpose purpose);

// True when code is the user's live code for the purpose; the code is then
// used up.
bool use_code(Service& service, Connection& connection, const User& user, CodePurpose purpose, const std::string& code);

}  // namespace kestrium::account
