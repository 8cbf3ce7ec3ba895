// The CourtListener relay against the CourtListener stand-in on the
// loopback interface and the real keyring.
#include <gtest/gtest.h>

#include "courtlistener/courtlistener_stand_in.h"
#include "ownkey/relay_endpoints.h"
#include "provider/provider_stand_in.h"
#include "stores/secure_store.h"
#include "support/host_fixture.h"

namespace kestrium {
namespace {

const std::string kToken = "a1B2c3D4e5F6g7H8i9J0k1L2m3N4o5P6";

class CourtListenerTest : public ::testing::Test {
protected:
    void SetUp() override {
        KESTRIUM_REQUIRE_KEYRING_OR_SKIP();
        ASSERT_TRUE(courtlistener.start());
        auto& endpoints = host.host.get<RelayEndpoints>();
        endpoints.courtlistener_origin = courtlistener.origin();
        endpoints.courtlistener_domain = "courtlistener.com";
    }
    Result<json> get(const std::string& path) {
        return host.call("courtlistener_get", {{"url", courtlistener.origin() + path}});
    }

    stand_ins::CourtListenerStandIn courtlistener{kToken};
    testing::HostFixture host;
};

TEST_F(CourtListenerTest, CleansAndChecksTheToken) {
    const std::string refused =
        "That doesn't look like a CourtListener token. Copy the long code from your token page.";
    // Spaces and a leading "Token", in either case, are dropped before the check. The limits are
    // tried on both sides: 19 and 20, 200 and 201. The two tokens with a hyphen or an underscore
    // are 22 characters long, so it is the character and not the length that gets them refused.
    const struct {
        std::string token;
        bool stored;
    } cases[] = {
        {"  Token " + kToken + " ", true}, {"token " + kToken, true},         {std::string(20, 'x'), true},
        {std::string(200, 'x'), true},     {std::string(19, 'x'), false},     {std::string(201, 'x'), false},
        {"abcdefghij-klmnopqrstu", false}, {"abcdefghij_klmnopqrstu", false}, {"", false},
    };
    for (const auto& c : cases) {
        const auto reply = host.call("set_courtlistener_token", {{"token", c.token}});
        EXPECT_EQ(reply.ok(), c.stored) << c.token;
        if (!c.stored) {
            EXPECT_EQ(reply.error(), refused) << c.token;
        }
    }
    // The last accepted token is still there: the refused ones that came after it have neither
    // replaced nor removed it.
    EXPECT_EQ(host.host.get<SecureStore>().read("kt.courtlistener.token").value(), std::string(200, 'x'));
    EXPECT_EQ(host.call("get_courtlistener_status", json::object()).value(), (json{{"has_token", true}}));
    EXPECT_TRUE(host.call("clear_courtlistener_token", json::object()).ok());
    // Clearing a second time, with nothing stored, is no error.
    EXPECT_TRUE(host.call("clear_courtlistener_token", json::object()).ok());
    EXPECT_EQ(host.call("get_courtlistener_status", json::object()).value(), (json{{"has_token", false}}));
}

TEST_F(CourtListenerTest, TellsThePageTheOriginItAdmits) {
    EXPECT_EQ(host.call("get_courtlistener_origin", json::object()).value(), json(courtlistener.origin()));
}

// No token is stored here, so the order of the checks can be seen from the message: a wrong
// address gets the address refusal, and an admitted one gets as far as the missing token.
TEST_F(CourtListenerTest, RefusesOtherAddressesBeforeReadingTheToken) {
    const std::string origin = courtlistener.origin();  // http://127.0.0.1:PORT
    const std::string refusal = "Only courtlistener.com requests are permitted.";
    for (const std::string& url :
         {"https" + origin.substr(4) + "/api/rest/v4/search/?q=x", "http://127.0.0.2" + origin.substr(16) + "/api/",
          origin + "//evil.example/api/", origin, origin + ".evil.example/api/", std::string("not a url")}) {
        EXPECT_EQ(host.call("courtlistener_get", {{"url", url}}).error(), refusal) << url;
        EXPECT_EQ(host.call("courtlistener_post", {{"url", url}, {"body", "text=x"}}).error(), refusal) << url;
    }
    EXPECT_EQ(get("/api/rest/v4/courts/").error(), "No CourtListener token is stored.");
    EXPECT_EQ(host.call("validate_courtlistener_token", json::object()).error(), "No CourtListener token is stored.");
    // None of these calls, not even those with an admitted address, sent a request.
    EXPECT_TRUE(courtlistener.seen().empty());
}

TEST_F(CourtListenerTest, ValidatesTheToken) {
    ASSERT_TRUE(host.call("set_courtlistener_token", {{"token", kToken}}).ok());
    EXPECT_EQ(host.call("validate_courtlistener_token", json::object()).value(),
              (json{{"ok", true}, {"message", "Connected."}}));
    // The check asks for a single court, a small request that still needs the token.
    EXPECT_EQ(courtlistener.seen().back().target, "/api/rest/v4/courts/?page_size=1");
    EXPECT_EQ(courtlistener.seen().back().authorization, "Token " + kToken);

    // With a token stored, a failed check is still a successful command: the reason comes in the
    // value, with ok false, for the page to show.
    courtlistener.throttle(1);
    EXPECT_EQ(host.call("validate_courtlistener_token", json::object()).value(),
              (json{{"ok", false}, {"message", "CourtListener answered with status 429. Try again in a moment."}}));
    ASSERT_TRUE(host.call("set_courtlistener_token", {{"token", std::string(40, 'q')}}).ok());
    EXPECT_EQ(host.call("validate_courtlistener_token", json::object()).value(),
              (json{{"ok", false},
                    {"message", "CourtListener didn't accept that token. Copy it again from your token page."}}));
    // Changes the admitted origin as well, so the request below passes the address check and fails
    // at the connection.
    host.host.get<RelayEndpoints>().courtlistener_origin = "http://127.0.0.1:1";
    EXPECT_EQ(host.call("validate_courtlistener_token", json::object()).value(),
              (json{{"ok", false}, {"message", "Couldn't reach CourtListener. Check your connection and try again."}}));
    EXPECT_EQ(host.call("courtlistener_get", {{"url", "http://127.0.0.1:1/api/"}}).error(),
              "Could not reach CourtListener.");
}

TEST_F(CourtListenerTest, PassesStatusAndBodyThroughUnchanged) {
    ASSERT_TRUE(host.call("set_courtlistener_token", {{"token", kToken}}).ok());
    const auto search = get("/api/rest/v4/search/?q=jesting%20agreement&type=o&order_by=score%20desc");
    ASSERT_TRUE(search.ok()) << search.error();
    EXPECT_EQ(search.value()["status"], 200);
    // The body is handed over as a string and not as JSON, so it has to be parsed here.
    const auto results = json::parse(search.value()["body"].get<std::string>());
    ASSERT_EQ(results["results"].size(), 1u);
    EXPECT_EQ(results["results"][0]["caseName"], "Lucy v. Zehmer");

    // A 429 is passed on as a normal answer with its status and body; an error is kept for
    // requests that got no answer.
    courtlistener.throttle(1);
    const auto throttled = get("/api/rest/v4/search/?q=x");
    EXPECT_EQ(
        throttled.value(),
        (json{{"status", 429}, {"body", R"({"detail":"Request was throttled. Expected available in 60 seconds."})"}}));

    // "%0A" separates two citations, which gives the two results below. "%26%3D" is an encoded
    // "&=": if the relay decoded the form and sent it on, the comparison with request.body would
    // fail.
    const std::string form = "text=84%20N.H.%20114%0A1%20U.S.%201&extra=%26%3D";
    const auto lookup = host.call("courtlistener_post",
                                  {{"url", courtlistener.origin() + "/api/rest/v4/citation-lookup/"}, {"body", form}});
    ASSERT_TRUE(lookup.ok()) << lookup.error();
    const auto request = courtlistener.seen().back();
    EXPECT_EQ(request.body, form);
    EXPECT_EQ(request.content_type, "application/x-www-form-urlencoded");
    EXPECT_EQ(request.authorization, "Token " + kToken);
    const auto citations = json::parse(lookup.value()["body"].get<std::string>());
    ASSERT_EQ(citations.size(), 2u);
    // Each citation has its own status, apart from the status of the whole reply: the first is
    // found, the second is not.
    EXPECT_EQ(citations[0]["status"], 200);
    EXPECT_EQ(citations[0]["clusters"][0]["case_name"], "Hawkins v. McGee");
    EXPECT_EQ(citations[1]["status"], 404);
}

TEST_F(CourtListenerTest, NeverFollowsARedirectWithTheToken) {
    ASSERT_TRUE(host.call("set_courtlistener_token", {{"token", kToken}}).ok());
    // Takes the same token, so a followed redirect would succeed and show up in its list of
    // requests.
    stand_ins::CourtListenerStandIn elsewhere{kToken};
    ASSERT_TRUE(elsewhere.start());
    courtlistener.redirect_to(elsewhere.origin() + "/api/rest/v4/courts/");
    const auto reply = get("/api/rest/v4/courts/");
    // The redirect itself goes back to the page as a status.
    EXPECT_EQ(reply.value()["status"], 302);
    EXPECT_TRUE(elsewhere.seen().empty());
}

TEST_F(CourtListenerTest, RunsWhileAnOwnKeyStreamRuns) {
    ASSERT_TRUE(host.call("set_courtlistener_token", {{"token", kToken}}).ok());
    const std::string key = "sk-do-" + std::string(30, 'a');
    stand_ins::ProviderStandIn provider({key});
    ASSERT_TRUE(provider.start());
    stand_ins::ProviderStandIn::Script slow;
    // The stream has to outlast one search, or the last check fails even though the two run side
    // by side. Fewer pieces or a shorter pause would make that more likely.
    for (int i = 0; i < 20; ++i) slow.pieces.push_back("data: {}\n\n");
    slow.pause = std::chrono::milliseconds(50);
    provider.script(slow);
    host.host.get<RelayEndpoints>().digitalocean_origin = provider.origin();
    ASSERT_TRUE(host.call("set_own_key", {{"provider", "digitalocean"}, {"key", key}}).ok());

    bool stream_done = false;
    // Starts as true, so the last check passes just when the search's callback ran and found the
    // stream still going.
    bool stream_done_when_search_answered = true;
    host.dispatcher->dispatch(
        "own_key_complete",
        {{"requestId", "s"}, {"body", R"({"model":"m","max_tokens":5})"}, {"onEvent", {{"__channel__", 3}}}},
        [&](Result<Answer>) { stream_done = true; });
    ASSERT_TRUE(host.main_thread.run_until([&] { return !host.channel_messages.empty(); }));  // the stream is under way
    std::optional<Result<json>> search;
    host.dispatcher->dispatch("courtlistener_get", {{"url", courtlistener.origin() + "/api/rest/v4/courts/"}},
                              [&](Result<Answer> outcome) {
                                  search = testing::as_tree(outcome);
                                  stream_done_when_search_answered = stream_done;
                              });
    // Waits for both, as the callbacks write to local variables that must not go out of scope
    // before they have run.
    ASSERT_TRUE(host.main_thread.run_until([&] { return search.has_value() && stream_done; }));
    EXPECT_EQ(search->value()["status"], 200);
    EXPECT_FALSE(stream_done_when_search_answered);
}

}  // namespace
}  // namespace kestrium
