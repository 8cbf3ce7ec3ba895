// The service as someone on the open network would try it: bodies built to
// exhaust the stack or memory, races on the attempt limits, sign-ups for
// someone else's address, filters and names the service must not ignore,
// and a provider that drops mid-answer.
#include <atomic>
#include <optional>

#include "provider/provider_stand_in.h"
#include "proxy_fixture.h"
#include "request_checks.h"

namespace kestrium::account::testing {
namespace {

// The result is valid JSON, so a refusal can only come from its depth: 2 gives "[[]]".
std::string nested_arrays(std::size_t depth) { return std::string(depth, '[') + std::string(depth, ']'); }

using HostileInput = OnBothStores<ProxyFixture>;
KESTRIUM_ON_BOTH_STORES(HostileInput);

TEST_P(HostileInput, RefusesDeeplyNestedBodiesOnEveryRouteAndStaysUp) {
    const std::string token = signed_up("deep@example.com")["access_token"];
    // Members without the outer braces, so each route below can add one more member that holds the
    // nested arrays.
    const std::string run = R"("run_id":"r1","kind":"ask","outcome":"finished","seconds":3,"calls":1,"left_app":true,)"
                            R"("app_build":"dev")";
    const std::string ask = R"("model":"m","messages":[{"role":"user","content":"hi"}],"max_tokens":64)";
    // Each before text stops right after a colon; the loop adds the arrays and the closing brace.
    // The auth route reports its error in "msg" and the function routes in "error", hence the last
    // field.
    const struct {
        const char* path;
        std::string before;  // the object up to the nested member
        bool signed_in;
        const char* error_member;
    } routes[] = {
        {"/auth/v1/signup", R"({"email":"new@example.com","password":"a long password","data":)", false, "msg"},
        {"/functions/v1/report-run", "{" + run + R"(,"extra":)", true, "error"},
        {"/functions/v1/inference-proxy", "{" + ask + R"(,"extra":)", true, "error"},
    };
    for (const auto& route : routes) {
        // The body object adds a level: 63 arrays inside it are the most allowed.
        for (const std::size_t depth : {std::size_t{100'000}, std::size_t{64}, std::size_t{63}}) {
            const auto result =
                post_text(route.path, route.before + nested_arrays(depth) + "}", route.signed_in ? token : "");
            // An empty result means that no answer came at all, as when the process has crashed,
            // so the test stops here instead of reading a status.
            ASSERT_TRUE(result) << route.path << " at depth " << depth << ": the service went away";
            if (depth + 1 > deepest_json_nesting) {
                EXPECT_EQ(result->status, 400) << route.path;
                const json body = json::parse(result->body);
                EXPECT_EQ(body[route.error_member],
                          "The request body nests arrays or objects more than 64 levels deep.")
                    << route.path;
            } else {
                EXPECT_EQ(result->status, 200) << route.path;
            }
        }
    }
    // Three bodies are accepted, one per route, but only the inference route passes its body to
    // the provider.
    EXPECT_EQ(provider_.seen().size(), 1u) << "only the allowed depth was forwarded";
    EXPECT_EQ(client().Get("/health")->status, 200);
}

// Forty wrong passwords arrive at once. If an attempt were counted only after its slow hash check,
// many requests would see a count below the limit and get through; counting first lets exactly ten
// through, whatever the order of the threads.
TEST_P(HostileInput, CountsParallelWrongPasswordsBeforeHashingAny) {
    signed_up("race@example.com");
    constexpr int tries = 40;
    std::atomic<int> refused{0};
    std::atomic<int> limited{0};
    std::vector<std::thread> threads;
    for (int i = 0; i < tries; ++i) {
        threads.emplace_back([&] {
            // Each thread has its own connection, so the requests overlap instead of queueing on
            // one client. The read timeout is long because password hashing is slow by design and
            // many requests wait together.
            httplib::Client attacker("127.0.0.1", port());
            attacker.set_default_headers({{"apikey", publishable_key}});
            attacker.set_read_timeout(60);
            const auto result = attacker.Post(
                "/auth/v1/token?grant_type=password",
                json({{"email", "race@example.com"}, {"password", "wrong password!"}}).dump(), "application/json");
            // A request without an answer adds to neither counter, so the exact totals below would
            // show it.
            if (!result) return;
            if (result->status == 400) ++refused;
            if (result->status == 429) ++limited;
        });
    }
    // The threads hold references to the counters, so all must end before these are read or go out
    // of scope.
    for (auto& thread : threads) thread.join();
    EXPECT_EQ(refused.load(), 10) << "only the first ten reach the password check";
    EXPECT_EQ(limited.load(), tries - 10);
    EXPECT_EQ(sign_in("race@example.com").status, 429) << "even the right password waits out the window";
}

TEST_P(HostileInput, AnUnconfirmedSignUpCannotHijackTheOwnersConfirmation) {
    const std::string address = "owner@example.com";
    const json attacker = {{"email", address}, {"password", "attacker password"}, {"data", {{"full_name", "Mallory"}}}};
    const json owner = {{"email", address}, {"password", "owner password!"}, {"data", {{"full_name", "Olive Owner"}}}};
    // Returns the reply instead of checking it, because the same call has to fail for outdated
    // codes and succeed for the last one.
    const auto verify = [&](const std::string& code) {
        return send("POST", "/auth/v1/verify", {{"email", address}, {"token", code}, {"type", "email"}});
    };
    // The service now reads its time from this variable, through the reference, so adding to it
    // moves the clock on without waiting.
    std::int64_t now = service().now();
    service().clock = [&now] { return now; };

    // The owner signs up after the attacker: the attacker's code confirms nothing.
    ASSERT_EQ(send("POST", "/auth/v1/signup", attacker).status, 200);
    const std::string attackers_code = latest_code(address);
    ASSERT_EQ(send("POST", "/auth/v1/signup", owner).status, 200);
    EXPECT_EQ(verify(attackers_code).status, 403) << "mailed for the attacker's password";

    // The attacker signs up again after the owner: the code mailed for the
    // owner's sign-up no longer confirms what is stored now.
    now += 61;
    // The resend belongs to the owner's sign-up, the one stored at this point, so its code is
    // valid until the attacker's next sign-up replaces the password.
    ASSERT_EQ(send("POST", "/auth/v1/resend", {{"email", address}, {"type", "signup"}}).status, 200);
    const std::string owners_code = latest_code(address);
    ASSERT_EQ(send("POST", "/auth/v1/signup", attacker).status, 200);
    EXPECT_EQ(verify(owners_code).status, 403) << "the stored password is no longer the owner's";

    // The owner signs up once more and confirms with the code mailed for it.
    now += 61;
    ASSERT_EQ(send("POST", "/auth/v1/signup", owner).status, 200);
    const auto confirmed = verify(latest_code(address));
    ASSERT_EQ(confirmed.status, 200);
    // The name shows that the confirmed row holds the owner's sign-up and nothing from the
    // attacker's earlier ones.
    EXPECT_EQ(confirmed.body["user"]["user_metadata"]["full_name"], "Olive Owner");

    EXPECT_EQ(sign_in(address, "attacker password").body["error_code"], "invalid_credentials");
    EXPECT_EQ(sign_in(address, "owner password!").status, 200);
    // The address is confirmed now, so the sign-up still answers but with an empty identities
    // list, the reply for a registered address. The sign-in after it proves that the password was
    // left alone.
    EXPECT_EQ(send("POST", "/auth/v1/signup", attacker).body["identities"], json::array())
        << "a confirmed account is never replaced";
    EXPECT_EQ(sign_in(address, "owner password!").status, 200);
}

TEST_P(HostileInput, ChecksAddressesBeforeLookingThemUpOrCountingThem) {
    const std::string huge = std::string(12 * 1024 * 1024, 'a') + "@example.com";
    // 64 + 1 + 185 + 4 characters make 254, the longest address accepted; the same address with
    // one more letter is among the refused ones.
    const std::string longest = std::string(64, 'l') + "@" + std::string(185, 'd') + ".com";
    ASSERT_EQ(longest.size(), 254u);
    const struct {
        std::string address;
        bool valid;
    } addresses[] = {
        {huge, false},
        {longest + "m", false},
        {std::string("nul\0l@example.com", 17), false},
        {"bell\a@example.com", false},
        {"tab\there@example.com", false},
        {"del\x7f@example.com", false},
        {"next\xc2\x85line@example.com", false},
        {"two@signs@example.com", false},
        {"@example.com", false},
        {"no-dot@example", false},
        {longest, true},
        {"  Mixed.Case@Example.COM ", true},
    };
    // Apart from the address, each body is well formed, so a 400 can only be about the address.
    // These are the routes that take an address from a caller who is not signed in.
    const auto routes = [](const std::string& address) -> std::vector<std::pair<std::string, json>> {
        return {{"/auth/v1/signup", {{"email", address}, {"password", "a long password"}}},
                {"/auth/v1/token?grant_type=password", {{"email", address}, {"password", "a long password"}}},
                {"/auth/v1/verify", {{"email", address}, {"token", "123456"}, {"type", "email"}}},
                {"/auth/v1/resend", {{"email", address}, {"type", "signup"}}},
                {"/auth/v1/recover", {{"email", address}}}};
    };
    // The refused addresses go first and by themselves, so the mail and failure counts below must
    // still be zero.
    for (const auto& [address, valid] : addresses) {
        if (valid) continue;
        for (const auto& [path, body] : routes(address)) {
            const auto reply = send("POST", path, body);
            // Cutting the address to 40 characters keeps the 12 MiB one from flooding the failure
            // message.
            EXPECT_EQ(reply.status, 400) << path << " " << address.substr(0, 40);
            EXPECT_EQ(reply.body["error_code"], "validation_failed") << path << " " << address.substr(0, 40);
        }
    }
    EXPECT_EQ(mail_count(), 0u) << "nothing was stored or mailed";
    EXPECT_EQ(service().sign_in_failures->keys(), 0u) << "nothing was counted";
    EXPECT_EQ(service().code_failures->keys(), 0u);
    for (const auto& [address, valid] : addresses) {
        if (!valid) continue;
        const auto reply = send("POST", "/auth/v1/signup", {{"email", address}, {"password", "a long password"}});
        EXPECT_EQ(reply.status, 200) << address;
    }
    // One mail for each of the two valid addresses, which also shows that the one with blanks and
    // capitals was accepted.
    EXPECT_EQ(mail_count(), 2u);
}

TEST_P(HostileInput, AppliesTheEqualityFilterAndRefusesOthers) {
    const std::string token = signed_up("fil@example.com")["access_token"];
    const json consent = {{"doc_key", "terms"},
                          {"version", "v2.0-2026-10-18"},
                          {"full_name", "Fil Example"},
                          {"clause_keys", {"K1"}},
                          {"content_hash", std::string(64, 'c')}};
    const std::string first = send("POST", "/functions/v1/record-consent", consent, token).body["record_id"];
    // The same consent is sent a second time, so that a filter that was ignored could show up as
    // more than the one expected row.
    ASSERT_EQ(send("POST", "/functions/v1/record-consent", consent, token).status, 200);

    const auto one = send("GET", "/rest/v1/consent_records?select=id&id=eq." + first, nullptr, token);
    EXPECT_EQ(one.status, 200);
    EXPECT_EQ(one.body, json::array({{{"id", first}}}));
    // An id that matches nothing is no error: the answer is 200 with an empty list.
    const auto none =
        send("GET", "/rest/v1/consent_records?select=id&id=eq.00000000-0000-0000-0000-000000000000", nullptr, token);
    EXPECT_EQ(none.body, json::array());

    // An unsupported or missing operator on a known column gives PGRST100, and a name that is not
    // a column gives 42703, PostgreSQL's code for an undefined column. "or" falls in the second
    // group: it is read as a column name, not as a logical operator.
    const struct {
        const char* filter;
        const char* code;
    } refused[] = {
        {"id=neq.x", "PGRST100"}, {"id=like.*", "PGRST100"},         {"id=not.eq.x", "PGRST100"},
        {"id=x", "PGRST100"},     {"or=(id.eq.x,id.eq.y)", "42703"}, {"owner=eq.x", "42703"},
    };
    for (const auto& c : refused) {
        const auto reply = send("GET", std::string("/rest/v1/consent_records?select=id&") + c.filter, nullptr, token);
        EXPECT_EQ(reply.status, 400) << c.filter;
        EXPECT_EQ(reply.body["code"], c.code) << c.filter;
        EXPECT_TRUE(reply.body["message"].is_string()) << c.filter;
        // Clients of this API expect both members in an error, even when they have nothing to say.
        EXPECT_TRUE(reply.body.contains("details") && reply.body.contains("hint")) << c.filter;
    }
}

TEST_P(HostileInput, RefusesOverLongNamesInsteadOfDroppingThem) {
    const std::string longest(200, 'n');
    // The values lie far above the limit, one above it and exactly on it: 201 characters are
    // refused and 200 accepted, for both kinds of name.
    const struct {
        const char* member;
        std::string value;
        int status;
    } cases[] = {
        {"full_name", std::string(10 * 1024 * 1024, 'n'), 400},
        {"firm_name", longest + "m", 400},
        {"full_name", std::string(201, 'n'), 400},
        {"full_name", longest, 200},
    };
    int accounts = 0;
    for (const auto& c : cases) {
        const std::size_t mails = mail_count();
        // A fresh address for each case keeps one sign-up from affecting the next.
        const std::string address = "name" + std::to_string(accounts++) + "@example.com";
        const auto up = send("POST", "/auth/v1/signup",
                             {{"email", address}, {"password", "a long password"}, {"data", {{c.member, c.value}}}});
        EXPECT_EQ(up.status, c.status) << c.member << " of " << c.value.size();
        if (c.status == 400) {
            EXPECT_EQ(up.body["msg"], std::string(c.member) + " must be at most 200 characters.");
            EXPECT_EQ(mail_count(), mails) << "no account, no mail";
        } else {
            // The whole value has to come back, so a name that was silently shortened would fail
            // here too.
            EXPECT_EQ(up.body["user_metadata"][c.member], c.value);
        }
    }
    const std::string token = signed_up("named@example.com")["access_token"];
    const auto update =
        send("PUT", "/auth/v1/user", {{"data", {{"full_name", std::string(10 * 1024 * 1024, 'n')}}}}, token);
    EXPECT_EQ(update.status, 400);
    // This account signed up without a full name, and unset names are left out of user_metadata,
    // so a missing member proves that the refused update stored nothing.
    EXPECT_EQ(send("GET", "/auth/v1/user", nullptr, token).body["user_metadata"].contains("full_name"), false);
}

TEST_P(HostileInput, RefusesProxyBodiesLargerThanTheAppSends) {
    const std::string token = signed_up("big@example.com")["access_token"];
    json body = completion();
    // The content alone fills 8 MiB, so the JSON around it takes the body over the limit.
    body["messages"][0]["content"] = std::string(8 * 1024 * 1024, 'x');
    const auto result = post_text("/functions/v1/inference-proxy", body.dump(), token);
    // The caller must get a readable 413, not just a closed connection.
    ASSERT_TRUE(result);
    EXPECT_EQ(result->status, 413);
    EXPECT_EQ(json::parse(result->body)["error"], "The request is larger than the 8 MiB the service accepts.");
    EXPECT_TRUE(provider_.seen().empty());
}

TEST_P(HostileInput, BreaksOffItsOwnStreamWhenTheProviderDropsMidAnswer) {
    const std::string token = signed_up("cut@example.com")["access_token"];
    // An empty cut_after lets the provider finish; 2 breaks off after two pieces and 0 before the
    // first, when there is nothing to pass on yet.
    const struct {
        std::optional<std::size_t> cut_after;
        bool whole;
    } cases[] = {{std::nullopt, true}, {2, false}, {0, false}};
    for (const auto& c : cases) {
        auto script = stand_ins::ProviderStandIn::streamed_answer({"One", " two", " three"});
        script.cut_after = c.cut_after;
        provider_.script(script);
        std::string received;
        // The text is gathered through the callback because a failed transfer yields no response
        // to read it from; returning true keeps the transfer going.
        const auto result =
            client().send(streaming_completion(token, [&](const char* data, size_t size, uint64_t, uint64_t) {
                received.append(data, size);
                return true;
            }));
        const std::size_t cut = c.cut_after.value_or(0);
        if (c.whole) {
            ASSERT_TRUE(result);
            EXPECT_EQ(result->status, 200);
            EXPECT_NE(received.find("data: [DONE]"), std::string::npos);
        } else {
            // A client that saw a normal end would take the shortened answer for a complete one,
            // so the service has to break its own stream as well.
            EXPECT_FALSE(result) << "cut after " << cut << ": the transfer must fail, not end cleanly";
            EXPECT_EQ(received.find("[DONE]"), std::string::npos) << "cut after " << cut;
            // Joins the pieces the provider sent before the cut: the first two for 2, and an empty
            // string for 0.
            std::string sent;
            for (std::size_t i = 0; i < cut; ++i) sent += script.pieces[i];
            EXPECT_EQ(received, sent) << "what arrived before the cut is passed on";
        }
    }
    EXPECT_EQ(client().Get("/health")->status, 200);
}

TEST_P(HostileInput, ASecondServiceCannotTakeTheSamePort) {
    ServiceConfig config = service().config;
    config.port = port();
    // With a data folder of its own, the second service shares nothing but the port with the
    // first, so only the port can make bind() fail.
    config.data_folder = data_folder() / "second";
    const auto second_service = open_service(config, make_outbox_mailer(config.data_folder / "outbox"));
    // The server refers to the service, which is declared first and is therefore destroyed after
    // it.
    AccountServer second(*second_service);
    EXPECT_FALSE(second.bind()) << "the port is taken; binding too would split requests between two databases";
    EXPECT_EQ(client().Get("/health")->status, 200);
}

}  // namespace
}  // namespace kestrium::account::testing
