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
    const bool stored = service.database->use([&](Connection& connection) {
        return connection.transaction([&] {
            auto last = connection.prepare("SELECT sent_at FROM one_time_codes WHERE user_id = ? AND purpose = ?");
            last.bind_all(user.id, purpose_name(purpose));
            if (last.step() && service.now() - last.integer(0) < resend_interval_seconds) return false;
            connection
                .prepare(
                    "INSERT OR REPLACE INTO one_time_codes (user_id, purpose, code_digest, sent_at, expires_at) "
                    "VALUES (?, ?, ?, ?, ?)")
                .bind_all(user.id, purpose_name(purpose), code_digest(service, user, purpose, code), service.now(),
                          service.now() + code_lifetime_seconds)
                .run();
            return true;
        });
    });
    if (!stored) return SendOutcome::too_soon;
    return service.mailer->send(code_mail(user, purpose, code)) ? SendOutcome::sent : SendOutcome::mail_failed;
}

bool use_code(Service& service, Connection& connection, const User& user, CodePurpose purpose,
              const std::string& code) {
    auto row = connection.prepare(
        "SELECT code_digest FROM one_time_codes WHERE user_id = ? AND purpose = ? AND expires_at > ?");
    row.bind_all(user.id, purpose_name(purpose), service.now());
    if (!row.step() || !equal_in_constant_time(row.text(0), code_digest(service, user, purpose, code))) {
        return false;
    }
    connection.prepare("DELETE FROM one_time_codes WHERE user_id = ? AND purpose = ?")
        .bind_all(user.id, purpose_name(purpose))
        .run();
    return true;
}

}  // namespace kestrium::account
