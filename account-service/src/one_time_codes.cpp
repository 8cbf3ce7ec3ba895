#include "one_time_codes.h"

#include "crypto.h"

namespace kestrium::account {
namespace {

constexpr std::int64_t code_lifetime_seconds = 3600;
constexpr std::int64_t resend_interval_seconds = 60;

const char* purpose_name(CodePurpose purpose) {
    return purpose == CodePurpose::confirm_email ? "confirm_email" : "reset_password";
}

Mail code_mail(const User& user, CodePurpose purpose, const std::string& code) {
    if (purpose == CodePurpose::confirm_email) {
        return {user.email, "Your Kestrium code: " + code,
                "Welcome to Kestrium.\n\nYour 6-digit code is " + code +
                    "\n\nType it in Kestrium to confirm your email. It works for one hour.\n"};
    }
    return {user.email, "Your Kestrium reset code: " + code,
            "Someone asked to reset the password of your Kestrium account.\n\nYour 6-digit code is " + code +
                "\n\nType it in Kestrium with your new password. It works for one hour. If this was not you, "
                "ignore this email; your password stays as it is.\n"};
}

}  // namespace

namespace {

// A confirmation code is bound to the password stored when it was mailed:
// a later sign-up that replaces an unconfirmed password leaves the earlier
// code confirming nothing, so a code confirms only the password of the
// sign-up it was mailed for.
std::string code_digest(const Service& service, const User& user, CodePurpose purpose, const std::string& code) {
    const std::string bound_to = purpose == CodePurpose::confirm_email ? user.password_hash : std::string();
    return service.digest(user.id + purpose_name(purpose) + bound_to, code);
}

}  // namespace

SendOutcome send_code(Service& service, const User& user, CodePurpose purpose) {
    const std::string code = random_text(6, "0123456789");
    // One conditional statement: of two sends within the interval, on any
    // instances, only the first stores a code.
    const bool stored = service.database->use([&](Connection& connection) {
        return connection
                   .prepare(
                       "INSERT INTO one_time_codes (user_id, purpose, code_digest, sent_at, expires_at) VALUES (?, ?, "
                       "?, ?, ?) ON CONFLICT (user_id, purpose) DO UPDATE SET code_digest = excluded.code_digest, "
                       "sent_at = excluded.sent_at, expires_at = excluded.expires_at WHERE one_time_codes.sent_at <= ?")
                   .bind_all(user.id, purpose_name(purpose), code_digest(service, user, purpose, code), service.now(),
                             service.now() + code_lifetime_seconds, service.now() - resend_interval_seconds)
                   .run() == 1;
    });
    if (!stored) return SendOutcome::too_soon;
    return service.mailer->send(code_mail(user, purpose, code)) ? SendOutcome::sent : SendOutcome::mail_failed;
}

bool use_code(Service& service, Connection& connection, const User& user, CodePurpose purpose,
              const std::string& code) {
    // Deleting is the check: of two uses at once only one deletes the row.
    // The digests are keyed, so comparing them in the database tells a
    // timing observer nothing about the code.
    return connection
               .prepare(
                   "DELETE FROM one_time_codes WHERE user_id = ? AND purpose = ? AND code_digest = ? AND expires_at > "
                   "?")
               .bind_all(user.id, purpose_name(purpose), code_digest(service, user, purpose, code), service.now())
               .run() == 1;
}

}  // namespace kestrium::account
