/*
 * Serves the /functions/v1 endpoints for consent records and their mailed copies, account
 * deletion, recovery codes and run reports, with a catch-all for other names. Handlers check their
 * input first, do their storage work inside one use call and build the JSON reply from what it
 * returned. The route table states the access each path needs, except that mfa-recovery derives it
 * from the body, since redeeming and generating need different levels. Recovery codes are stored
 * only as digests bound to the user, so generating and redeeming must build the digest alike.
 */
#include <algorithm>
#include <cctype>
#include <set>

#include "consent_ledger.h"
#include "crypto.h"
#include "factors.h"
#include "http_replies.h"
#include "routes.h"
#include "run_reports.h"
#include "sessions.h"

namespace kestrium::account {
namespace {

// Counted per UTC calendar day, from start_of_utc_day, not over a sliding 24 hours.
constexpr int copies_per_day = 3;
constexpr int recovery_code_count = 10;

HttpResult<json> record_consent_function(Service& service, const Call& call) {
    const auto consent = read_consent_request(call.body);
    if (!consent) return consent.failure();
    const std::string id = service.database->use([&](Connection& connection) {
        // The time is read inside the callback, after any wait for a free connection, so it is
        // close to the moment of writing.
        return record_consent(connection, call.caller().user.id, *consent, iso_time_ms(unix_ms_now()));
    });
    return json{{"record_id", id}};
}

// Every field read here must be present and hold a string: operator[] on a const json does not add
// a missing key, and get throws on another type.
std::string copy_text(const json& record, const std::string& email) {
    std::string text = "Here is your copy of the terms you accepted in Kestrium.\n\nAccepted: " +
                       record["accepted_at"].get<std::string>() +
                       "\nSigned as: " + record["full_name"].get<std::string>() + "\nAccount: " + email +
                       "\nAcknowledgments version: " + record["version"].get<std::string>() +
                       "\n\nThe points you ticked:\n";
    int number = 0;
    for (const auto& ack : record["consent_clause_acks"]) {
        // Incremented before use, so the points are numbered from 1 in the order they are stored.
        text += std::to_string(++number) + ". " + ack["label"].get<std::string>() + "\n";
    }
    text += "\nRecord " + record["id"].get<std::string>() +
            "\nAcknowledgments hash (SHA-256): " + record["content_hash"].get<std::string>() +
            "\nLedger hash: " + record["record_hash"].get<std::string>() + "\n";
    return text;
}

// Unix time has no leap seconds, so each day is 86400 long: 200000 leaves a remainder of 27200 and
// gives 172800, the start of the third day.
std::int64_t start_of_utc_day(std::int64_t unix_seconds) { return unix_seconds - unix_seconds % 86400; }

HttpResult<json> consent_copy_function(Service& service, const Call& call) {
    const Caller& caller = call.caller();
    const std::string record_id = string_member(call.body, "record_id").value_or("");
    enum class Outcome { ok, no_record, limit };
    json record;
    const Outcome outcome = service.database->use([&](Connection& connection) {
        const json rows = consent_rows(connection, caller.user.id);
        const auto found =
            std::find_if(rows.begin(), rows.end(), [&](const json& row) { return row["id"] == record_id; });
        // The search covers only the caller's own rows and comes before a copy is taken, so an
        // unknown id does not use up one of the day's copies.
        if (found == rows.end()) return Outcome::no_record;
        if (!take_consent_copy(connection, caller.user.id, start_of_utc_day(service.now()), copies_per_day,
                               service.now())) {
            return Outcome::limit;
        }
        // Copied out because rows, which found points into, ends with the callback.
        record = *found;
        return Outcome::ok;
    });
    if (outcome == Outcome::no_record) return function_error(404, "no_record");
    if (outcome == Outcome::limit) return function_error(429, "limit");
    // Sent after the connection has gone back, so a slow mail server does not keep other callers
    // waiting for it.
    if (!service.mailer->send({caller.user.email, "Your copy of the Kestrium terms you accepted",
                               copy_text(record, caller.user.email)})) {
        return function_error(502, "mail_failed");
    }
    return json{{"to", caller.user.email}};
}

HttpResult<json> delete_account_function(Service& service, const Call& call) {
    const Caller& caller = call.caller();
    // The match is exact: "delete" or a missing member is refused.
    if (string_member(call.body, "confirm").value_or("") != "DELETE")
        return function_error(400, "Type DELETE to confirm.");
    if (caller.user.legal_hold) return function_error(403, "legal_hold");
    // Everything the user owns goes with the row.
    service.database->use([&](Connection& connection) { delete_user_unless_held(connection, caller.user.id); });
    return json{{"deleted", true}};
}

// Five capital letters, a hyphen, five capital letters.
std::string new_recovery_code() {
    constexpr std::string_view letters = "ABCDEFGHIJKLMNOPQRSTUVWXYZ";
    // Ten letters from 26 give about 1.4 × 10^14 codes, roughly 47 bits.
    return random_text(5, letters) + "-" + random_text(5, letters);
}

// Undoes differences in typing: " abcde-fghij " becomes "ABCDE-FGHIJ". The hyphen stays part of
// the code, so leaving it out gives another digest. unsigned char matters because isspace and
// toupper are undefined for negative values.
std::string normalise_recovery_code(std::string code) {
    code.erase(std::remove_if(code.begin(), code.end(), [](unsigned char c) { return std::isspace(c); }), code.end());
    std::transform(code.begin(), code.end(), code.begin(), [](unsigned char c) { return std::toupper(c); });
    return code;
}

HttpResult<json> generate_recovery_codes(Service& service, const Caller& caller) {
    if (!caller.has_verified_factor) return function_error(400, "Turn on two-step sign-in first.");
    std::vector<std::string> codes;
    for (int i = 0; i < recovery_code_count; ++i) codes.push_back(new_recovery_code());
    std::vector<std::string> digests;
    // The label with the user id must match the one in redeem_recovery_code, or no stored code
    // could be redeemed. It also makes equal codes of two users differ in what is hashed.
    for (const auto& code : codes) digests.push_back(service.digest("recovery:" + caller.user.id, code));
    service.database->use([&](Connection& connection) { replace_recovery_codes(connection, caller.user.id, digests); });
    // The plain codes exist only in this reply; afterwards the database holds just their digests.
    return json{{"codes", codes}};
}

HttpResult<json> redeem_recovery_code(Service& service, const Caller& caller, const json& body) {
    const std::string limit_key = "recovery:" + caller.user.id;
    // Reserved before the code is tried. A wrong code leaves the reservation standing, and only a
    // success clears the count.
    if (!service.recovery_failures->reserve(limit_key)) return function_error(429, "too_many_attempts");
    const std::string code = normalise_recovery_code(string_member(body, "code").value_or(""));
    const std::string digest = service.digest("recovery:" + caller.user.id, code);
    // This calls the store's function, not this one again. The overload here hides it from
    // ordinary lookup, and it is found through the Connection argument, whose namespace it shares.
    const bool redeemed = service.database->use(
        [&](Connection& connection) { return redeem_recovery_code(connection, caller.user.id, digest); });
    if (!redeemed) return function_error(400, "invalid_code");
    service.recovery_failures->forget(limit_key);
    return json{{"redeemed", true}};
}

// Redeeming is how a user without their phone passes the second step.
Access mfa_recovery_access(const json& body) {
    // A missing or unknown action falls to the stricter level. Generating needs the second step
    // too, or a first-step session could make a code and redeem it.
    return string_member(body, "action").value_or("") == "redeem" ? Access::signed_in : Access::second_step;
}

HttpResult<json> mfa_recovery_function(Service& service, const Call& call) {
    const std::string action = string_member(call.body, "action").value_or("");
    if (action == "generate") return generate_recovery_codes(service, call.caller());
    if (action == "redeem") return redeem_recovery_code(service, call.caller(), call.body);
    return function_error(400, "action must be \"generate\" or \"redeem\".");
}

HttpResult<json> report_run_function(Service& service, const Call& call) {
    const json& body = call.body;
    static const std::set<std::string> outcomes = {"finished", "failed", "blocked"};
    const auto run_id = string_member(body, "run_id");
    const auto kind = string_member(body, "kind");
    const auto outcome = string_member(body, "outcome");
    const auto app_build = string_member(body, "app_build");
    // A missing member becomes JSON null, which fails the type tests below and gives a 400 instead
    // of an exception.
    const json seconds = body.value("seconds", json());
    const json calls = body.value("calls", json());
    const json left_app = body.value("left_app", json());
    // The order matters: each dereference or get comes after the test that its value exists and
    // has the right type. Lengths are in bytes, and app_build alone among the strings may be
    // empty.
    if (!run_id || run_id->empty() || run_id->size() > 64 || !kind || kind->empty() || kind->size() > 32 || !outcome ||
        !outcomes.count(*outcome) || !app_build || app_build->size() > 64 || !seconds.is_number() ||
        seconds.get<double>() < 0 || !calls.is_number_integer() || calls.get<std::int64_t>() < 0 ||
        !left_app.is_boolean()) {
        return function_error(400, "That run report is incomplete.");
    }
    const RunReport report{
        *run_id, *kind, *outcome, seconds.get<double>(), calls.get<std::int64_t>(), left_app.get<bool>(), *app_build};
    service.database->use([&](Connection& connection) {
        add_run_report(connection, call.caller().user.id, report, iso_time(service.now()));
    });
    return json{{"ok", true}};
}

HttpResult<json> unknown_function(Service&, const Call&) { return function_error(404, "No such function."); }

}  // namespace

// The last pattern also matches the named paths above it. httplib tries handlers in the order they
// were registered, so it has to stay at the end or it would answer for them.
void add_function_routes(httplib::Server& server, Service& service) {
    add_routes(
        server, service, function_area,
        {
            {Method::post, "/functions/v1/record-consent", Access::second_step, Body::object, record_consent_function},
            {Method::post, "/functions/v1/consent-copy", Access::second_step, Body::object, consent_copy_function},
            {Method::post, "/functions/v1/delete-account", Access::second_step, Body::object, delete_account_function},
            {Method::post, "/functions/v1/mfa-recovery", mfa_recovery_access, Body::object, mfa_recovery_function},
            {Method::post, "/functions/v1/report-run", Access::second_step, Body::object, report_run_function},
            // Its size limit and provider come before its body is read.
            {Method::post, "/functions/v1/inference-proxy", Access::second_step, Body::none, forward_inference},
            {Method::post, R"(/functions/v1/([^/]+))", Access::anyone, Body::none, unknown_function},
        });
}

}  // namespace kestrium::account
