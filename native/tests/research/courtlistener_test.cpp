// The CourtListener relay against the CourtListener stand-in on the
// loopback interface and the real keyring.
#include <gtest/gtest.h>

#include "app/build_config.h"
#include "courtlistener/courtlistener_stand_in.h"
#include "loopback_server.h"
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

TEST_F(CourtListenerTest, RefusesOtherAddressesBeforeReadingTheToken) {
    const std::string origin = courtlistener.origin();  // http://127.0.0.1:PORT
    const std::string refusal = "Only courtlistener.com requests are permitted.";
    for (const std::string& url :
         {"https" + origin.substr(4) + "/api/rest/v4/search/?q=x", "http://127.0.0.2" + origin.substr(16) + "/api/",
          origin + "//evil.example/api/", origin, origin + ".evil.example/api/", std::string("not a url")}) {
        EXPECT_EQ(host.call("courtlistener_get", {{"url", url}}).error(), refusal) << url;
        EXPECT_EQ(host.call("courtlistener_post", {{"url", url}, {"body", "text=x"}}).error(), refusal) << url;
    }
    EXPECT_EQ(get("/api/rest/v4/search/?q=x").error(), "No CourtListener token is stored.");
    EXPECT_EQ(host.call("validate_courtlistener_token", json::object()).error(), "No CourtListener token is stored.");
    EXPECT_TRUE(courtlistener.seen().empty());
}

TEST_F(CourtListenerTest, ValidatesTheToken) {
    ASSERT_TRUE(host.call("set_courtlistener_token", {{"token", kToken}}).ok());
    EXPECT_EQ(host.call("validate_courtlistener_token", json::object()).value(),
              (json{{"ok", true}, {"message", "Connected."}}));
    EXPECT_EQ(courtlistener.seen().back().target, "/api/rest/v4/courts/?page_size=1");
    EXPECT_EQ(courtlistener.seen().back().authorization, "Token " + kToken);

    // Django REST framework authenticates before it throttles, so a 429
    // (today's requests spent) means the token was accepted.
    courtlistener.throttle(1, std::chrono::seconds(3600), "125/day");
    EXPECT_EQ(host.call("validate_courtlistener_token", json::object()).value(),
              (json{{"ok", true}, {"message", "Connected."}}));
    EXPECT_EQ(courtlistener.seen().back().user_agent, std::string("Kestrium/") + build_config::version);
    ASSERT_TRUE(host.call("set_courtlistener_token", {{"token", std::string(40, 'q')}}).ok());
    EXPECT_EQ(host.call("validate_courtlistener_token", json::object()).value(),
              (json{{"ok", false},
                    {"message", "CourtListener didn't accept that token. Copy it again from your token page."}}));
    host.host.get<RelayEndpoints>().courtlistener_origin = "http://127.0.0.1:1";
    EXPECT_EQ(host.call("validate_courtlistener_token", json::object()).value(),
              (json{{"ok", false}, {"message", "Couldn't reach CourtListener. Check your connection and try again."}}));
    EXPECT_EQ(host.call("courtlistener_get", {{"url", "http://127.0.0.1:1/api/rest/v4/search/?q=x"}}).error(),
              "Could not reach CourtListener.");
}

TEST_F(CourtListenerTest, PassesStatusAndBodyThroughUnchanged) {
    ASSERT_TRUE(host.call("set_courtlistener_token", {{"token", kToken}}).ok());
    const auto search = get("/api/rest/v4/search/?q=jesting%20agreement&type=o&order_by=score%20desc");
    ASSERT_TRUE(search.ok()) << search.error();
    EXPECT_EQ(search.value()["status"], 200);
    const auto results = json::parse(search.value()["body"].get<std::string>());
    ASSERT_EQ(results["results"].size(), 1u);
    EXPECT_EQ(results["results"][0]["caseName"], "Lucy v. Zehmer");

    courtlistener.throttle(1);
    const auto throttled = get("/api/rest/v4/search/?q=x");
    EXPECT_EQ(throttled.value(),
              (json{{"status", 429}, {"body", R"({"detail":"Request was throttled. Rate limit exceeded: 5/min."})"}}));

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
    EXPECT_EQ(citations[0]["status"], 200);
    EXPECT_EQ(citations[0]["clusters"][0]["case_name"], "Hawkins v. McGee");
    EXPECT_EQ(citations[1]["status"], 404);
}

// One row per answer the service documents, each quoting what it follows,
// through the relay as the page receives it.
TEST_F(CourtListenerTest, RelaysEveryDocumentedShape) {
    ASSERT_TRUE(host.call("set_courtlistener_token", {{"token", kToken}}).ok());
    const std::string lookup_url = courtlistener.origin() + "/api/rest/v4/citation-lookup/";
    const auto lookup = [&](const std::string& text) {
        return host.call("courtlistener_post",
                         {{"url", lookup_url}, {"body", "text=" + std::string(text)}});  // plain ASCII, no escaping
    };
    const struct {
        const char* name;
        const char* documented;
        std::function<void()> arrange;
        std::function<Result<json>()> ask;
        std::function<void(const json&)> check;
    } rows[] = {
        {"match citations are objects",
         "Ambiguous Citation example: \"citations\": [{\"volume\": 1, \"reporter\": \"Handy\", \"page\": \"150\", "
         "\"type\": 2}]",
         [] {}, [&] { return lookup("84%20N.H.%20114"); },
         [](const json& reply) {
             const auto body = json::parse(reply["body"].get<std::string>());
             EXPECT_EQ(body[0]["status"], 200);
             const auto& first = body[0]["clusters"][0]["citations"][0];
             EXPECT_EQ(first["volume"], 84);
             EXPECT_EQ(first["reporter"], "N.H.");
             EXPECT_EQ(first["page"], "114");
             EXPECT_EQ(first["type"], 2);
         }},
        {"the per-user throttle",
         "Django REST framework's Throttled: detail \"Request was throttled. Rate limit exceeded: 5/min. Expected "
         "available in N seconds.\" and the Retry-After header (cl/settings/third_party/rest_framework.py: \"user\": "
         "[\"5/min\", \"50/hour\", \"125/day\"])",
         [&] { courtlistener.throttle(1, std::chrono::seconds(42)); }, [&] { return get("/api/rest/v4/search/?q=x"); },
         [](const json& reply) {
             EXPECT_EQ(reply["status"], 429);
             EXPECT_EQ(reply["retry_after"], "42");
             EXPECT_EQ(json::parse(reply["body"].get<std::string>())["detail"],
                       "Request was throttled. Rate limit exceeded: 5/min. Expected available in 42 seconds.");
         }},
        {"a query the search cannot parse",
         "cl/search/exception.py: UnbalancedQuotesQuery, message \"The query contains unbalanced quotes.\" (400 with "
         "detail)",
         [] {}, [&] { return get("/api/rest/v4/search/?q=%22perfect%20hand"); },
         [](const json& reply) {
             EXPECT_EQ(reply["status"], 400);
             EXPECT_FALSE(reply.contains("retry_after"));
             EXPECT_EQ(reply["body"], R"({"detail":"The query contains unbalanced quotes."})");
         }},
        {"snippets without highlighting",
         "\"To enhance performance, results are not highlighted by default. To enable highlighting, include "
         "highlight=on in your request.\"",
         [] {}, [&] { return get("/api/rest/v4/search/?q=perfect%20hand&type=o"); },
         [](const json& reply) {
             const auto body = json::parse(reply["body"].get<std::string>());
             EXPECT_EQ(body["results"][0]["opinions"][0]["snippet"].get<std::string>().find("<mark>"),
                       std::string::npos);
         }},
        {"snippets with highlighting",
         "the snippet field \"uses the HTML5 <mark> element to identify up to five matches\"", [] {},
         [&] { return get("/api/rest/v4/search/?q=perfect%20hand&type=o&highlight=on"); },
         [](const json& reply) {
             const auto body = json::parse(reply["body"].get<std::string>());
             EXPECT_NE(body["results"][0]["opinions"][0]["snippet"].get<std::string>().find(
                           "a <mark>perfect</mark> <mark>hand</mark>"),
                       std::string::npos);
         }},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(std::string(row.name) + " — " + row.documented);
        row.arrange();
        const auto reply = row.ask();
        ASSERT_TRUE(reply.ok()) << reply.error();
        row.check(reply.value());
    }
}

// "it is throttled to 60 valid citations per minute. If you are below this
// throttle, you will be able to send a request to the API. If a request
// pushes you beyond this throttle, further requests will be denied. When
// your request is denied, the API will respond with a 429 HTTP code and a
// JSON object [with] a wait_until key that uses an ISO-8601 datetime", and
// "The API will look up at most 250 citations in any single request."
TEST_F(CourtListenerTest, CountsCitationsAsTheLookupDoes) {
    ASSERT_TRUE(host.call("set_courtlistener_token", {{"token", kToken}}).ok());
    const auto lookup = [&](int first, int count) {
        std::string text;
        for (int i = first; i < first + count; ++i) text += std::to_string(i) + "%20U.S.%201%0A";
        return host.call("courtlistener_post",
                         {{"url", courtlistener.origin() + "/api/rest/v4/citation-lookup/"}, {"body", "text=" + text}});
    };
    const auto oversized = lookup(1, 260);
    ASSERT_TRUE(oversized.ok()) << oversized.error();
    EXPECT_EQ(oversized.value()["status"], 200);
    const auto entries = json::parse(oversized.value()["body"].get<std::string>());
    ASSERT_EQ(entries.size(), 260u);
    EXPECT_EQ(entries[249]["status"], 404);
    EXPECT_EQ(entries[250]["status"], 429);
    EXPECT_EQ(entries[250]["error_message"], "Too many citations requested.");

    const auto refused = lookup(300, 1);
    EXPECT_EQ(refused.value()["status"], 429);
    EXPECT_FALSE(refused.value().contains("retry_after"));
    const auto answer = json::parse(refused.value()["body"].get<std::string>());
    EXPECT_EQ(answer["error_message"], "Too many requests (allowed rate: 60/min).");
    // The oversized request holds the window for 260/60 minutes.
    EXPECT_TRUE(answer["wait_until"].get<std::string>().ends_with("+00:00")) << answer.dump();

    courtlistener.pass_time(std::chrono::seconds(61));
    EXPECT_EQ(lookup(300, 59).value()["status"], 200);
    EXPECT_EQ(lookup(400, 1).value()["status"], 200);  // 59 in the window: still below
    EXPECT_EQ(lookup(500, 1).value()["status"], 429);
}

TEST_F(CourtListenerTest, RelaysOnlyTheRequestsTheAppMakes) {
    const std::string origin = courtlistener.origin();
    const std::string refusal = "Kestrium asks CourtListener only for case searches and citation checks.";
    for (const char* path : {"/api/rest/v4/courts/", "/api/rest/v4/alerts/", "/api/rest/v4/search",
                             "/api/rest/v4/search/../alerts/", "/api/rest/v4/searches/", "/"}) {
        EXPECT_EQ(host.call("courtlistener_get", {{"url", origin + path}}).error(), refusal) << path;
    }
    for (const char* path : {"/api/rest/v4/search/", "/api/rest/v4/alerts/", "/api/rest/v4/citation-lookup/?x=1",
                             "/api/rest/v4/citation-lookup"}) {
        EXPECT_EQ(host.call("courtlistener_post", {{"url", origin + path}, {"body", "name=x"}}).error(), refusal)
            << path;
    }
    EXPECT_EQ(host.call("courtlistener_get", {{"url", origin + "/api/rest/v4/citation-lookup/"}}).error(), refusal);
    EXPECT_TRUE(courtlistener.seen().empty());
}

// Addresses a page could make to reach another part of the account with the
// token: each is refused before the token is read, or (a query naming a
// path) reaches only the search.
TEST_F(CourtListenerTest, RefusesTrickyAddressesBeforeTheTokenIsRead) {
    ASSERT_TRUE(host.call("set_courtlistener_token", {{"token", kToken}}).ok());
    const std::string origin = courtlistener.origin();
    const std::string refusal = "Kestrium asks CourtListener only for case searches and citation checks.";
    const std::string elsewhere = "Only courtlistener.com requests are permitted.";
    const std::string host_and_port = origin.substr(std::string("http://").size());
    struct Case {
        const char* name;
        std::string url;
        std::string error;
    };
    const std::vector<Case> cases = {
        {"an encoded slash", origin + "/api/rest/v4/search%2F", refusal},
        {"encoded dots", origin + "/api/rest/v4/search/%2e%2e/alerts/", refusal},
        {"encoded slashes and dots", origin + "/api/rest/v4/search/%2F..%2Falerts%2F", refusal},
        {"dots", origin + "/api/rest/v4/search/./../alerts/", refusal},
        {"a backslash", origin + "/api/rest/v4/search/\\..\\alerts/", refusal},
        {"uppercase", origin + "/API/REST/V4/SEARCH/", refusal},
        {"a path first, the search in its query", origin + "/api/rest/v4/alerts/?/api/rest/v4/search/", refusal},
        {"a fragment hiding a path", origin + "/api/rest/v4/search/#/../../alerts/", refusal},
        {"a line break into the headers", origin + "/api/rest/v4/search/?q=x\r\nX-Other: 1", refusal},
        {"a space", origin + "/api/rest/v4/search/?q=a b", refusal},
        {"a second origin", "http://example.com/api/rest/v4/search/", elsewhere},
        {"the origin as userinfo", origin + "@example.com/api/rest/v4/search/", elsewhere},
        {"userinfo before the origin", "http://user:secret@" + host_and_port + "/api/rest/v4/search/", elsewhere},
        {"a second slash, read as a host", origin + "//example.com/api/rest/v4/search/", elsewhere},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(host.call("courtlistener_get", {{"url", c.url}}).error(), c.error) << c.name;
    }
    EXPECT_TRUE(courtlistener.seen().empty());

    const auto reply = get("/api/rest/v4/search/?q=x&next=/api/rest/v4/alerts/");
    ASSERT_TRUE(reply.ok()) << reply.error();
    const auto seen = courtlistener.seen();
    ASSERT_EQ(seen.size(), 1u);
    EXPECT_EQ(seen[0].method, "GET");
    EXPECT_TRUE(seen[0].target.starts_with("/api/rest/v4/search/?")) << seen[0].target;
}

// The cap is on what is read: an answer of exactly 16 MB is still one.
TEST_F(CourtListenerTest, ReadsAnAnswerOfExactlyTheCap) {
    ASSERT_TRUE(host.call("set_courtlistener_token", {{"token", kToken}}).ok());
    stand_ins::LoopbackServer full;
    full.routes().Get("/api/rest/v4/search/", [](const httplib::Request&, httplib::Response& response) {
        response.set_content(std::string(std::size_t{16} << 20, 'x'), "application/json");
    });
    ASSERT_TRUE(full.start());
    host.host.get<RelayEndpoints>().courtlistener_origin = full.origin();
    const auto reply = host.call("courtlistener_get", {{"url", full.origin() + "/api/rest/v4/search/?q=x"}});
    ASSERT_TRUE(reply.ok()) << reply.error();
    EXPECT_EQ(reply.value()["body"].get<std::string>().size(), std::size_t{16} << 20);
}

TEST_F(CourtListenerTest, StopsReadingAnOversizedAnswer) {
    ASSERT_TRUE(host.call("set_courtlistener_token", {{"token", kToken}}).ok());
    stand_ins::LoopbackServer huge;
    huge.routes().Get("/api/rest/v4/search/", [](const httplib::Request&, httplib::Response& response) {
        response.set_content(std::string((std::size_t{16} << 20) + 1, 'x'), "application/json");
    });
    ASSERT_TRUE(huge.start());
    host.host.get<RelayEndpoints>().courtlistener_origin = huge.origin();
    EXPECT_EQ(host.call("courtlistener_get", {{"url", huge.origin() + "/api/rest/v4/search/?q=x"}}).error(),
              "CourtListener's answer was larger than 16 MB, so Kestrium stopped reading it.");
}

TEST_F(CourtListenerTest, NeverFollowsARedirectWithTheToken) {
    ASSERT_TRUE(host.call("set_courtlistener_token", {{"token", kToken}}).ok());
    stand_ins::CourtListenerStandIn elsewhere{kToken};
    ASSERT_TRUE(elsewhere.start());
    courtlistener.redirect_to(elsewhere.origin() + "/api/rest/v4/courts/");
    const auto reply = get("/api/rest/v4/search/?q=x");
    EXPECT_EQ(reply.value()["status"], 302);
    EXPECT_TRUE(elsewhere.seen().empty());
}

TEST_F(CourtListenerTest, RunsWhileAnOwnKeyStreamRuns) {
    ASSERT_TRUE(host.call("set_courtlistener_token", {{"token", kToken}}).ok());
    const std::string key = "sk-do-" + std::string(30, 'a');
    stand_ins::ProviderStandIn provider({key});
    ASSERT_TRUE(provider.start());
    stand_ins::ProviderStandIn::Script slow;
    for (int i = 0; i < 20; ++i) slow.pieces.push_back("data: {}\n\n");
    slow.pause = std::chrono::milliseconds(50);
    provider.script(slow);
    host.host.get<RelayEndpoints>().digitalocean_origin = provider.origin();
    ASSERT_TRUE(host.call("set_own_key", {{"provider", "digitalocean"}, {"key", key}}).ok());

    bool stream_done = false;
    bool stream_done_when_search_answered = true;
    host.dispatcher->dispatch(
        "own_key_complete",
        {{"requestId", "s"}, {"body", R"({"model":"m","max_tokens":5})"}, {"onEvent", {{"__channel__", 3}}}},
        [&](Result<Answer>) { stream_done = true; });
    ASSERT_TRUE(host.main_thread.run_until([&] { return !host.channel_messages.empty(); }));  // the stream is under way
    std::optional<Result<json>> search;
    host.dispatcher->dispatch("courtlistener_get", {{"url", courtlistener.origin() + "/api/rest/v4/search/?q=law"}},
                              [&](Result<Answer> outcome) {
                                  search = testing::as_tree(outcome);
                                  stream_done_when_search_answered = stream_done;
                              });
    ASSERT_TRUE(host.main_thread.run_until([&] { return search.has_value() && stream_done; }));
    EXPECT_EQ(search->value()["status"], 200);
    EXPECT_FALSE(stream_done_when_search_answered);
}

}  // namespace
}  // namespace kestrium
