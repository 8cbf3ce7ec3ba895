// Two service instances on one PostgreSQL database, as behind a load
// balancer: they share nothing but the database and the signing key, so
// every limit, token and chain must hold in the database itself.
#include <latch>

#include "crypto.h"
#include "service_fixture.h"

namespace kestrium::account::testing {
namespace {

// A second service in this process with its own pool, limits and outbox.
class Instance {
public:
    // The server is built from *service_, so service_ has to be complete first. Members are
    // initialised in declaration order, whatever order this list has.
    explicit Instance(const ServiceConfig& config)
        : service_(open_service(config, make_outbox_mailer(config.data_folder / "outbox"))), server_(*service_) {
        // The port is bound on the constructing thread before the listening thread starts. The
        // constructor then waits until the server runs, so a client made afterwards does not reach
        // a server that is not yet accepting.
        EXPECT_TRUE(server_.bind());
        thread_ = std::thread([this] { server_.listen(); });
        while (!server_.is_running()) std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    // Stopping the server lets listen() return, which is what the join waits for. The join must
    // come before the members go, because the thread uses server_ and destroying a joinable
    // std::thread ends the process.
    ~Instance() {
        server_.stop();
        thread_.join();
    }
    // A client of its own for each caller, so calls from threads overlap.
    std::unique_ptr<httplib::Client> client() const {
        auto client = std::make_unique<httplib::Client>("127.0.0.1", server_.port());
        client->set_default_headers({{"apikey", publishable_key}});
        // A request queued behind others in a race has a minute to answer before its client gives
        // up and the test sees a failed reply.
        client->set_read_timeout(60);
        return client;
    }
    const std::filesystem::path& data_folder() const { return service_->config.data_folder; }

private:
    // Keep this order: server_ refers to the service, so it must be built after it and destroyed
    // before it.
    std::unique_ptr<Service> service_;
    AccountServer server_;
    std::thread thread_;
};

// Runs the fixture's own service and one Instance side by side. send() goes to the first and
// send_to_other() to the second, so a test can begin a flow on one and finish it on the other.
class TwoInstances : public ServiceFixture {
protected:
    Engine engine() const override { return Engine::postgresql; }
    void SetUp() override {
        ServiceFixture::SetUp();
        // A skip in the base SetUp only returns from that function, so without this check the
        // second instance would still be started.
        if (IsSkipped()) return;
        other_ = std::make_unique<Instance>(instance_config("other"));
        other_client_ = other_->client();
    }
    // Takes things down in reverse: the client, then the instance with its thread, then the
    // fixture. It also works after a skipped SetUp, since resetting an empty pointer does nothing.
    void TearDown() override {
        other_client_.reset();
        other_.reset();
        ServiceFixture::TearDown();
    }
    Reply send_to_other(const std::string& method, const std::string& path, const json& body = nullptr,
                        const std::string& token = "") {
        return send_to(*other_client_, method, path, body, token);
    }
    // Runs each call on its own thread, all released at one moment.
    static std::vector<Reply> at_once(const std::vector<std::function<Reply()>>& calls) {
        // Sized up front so that each thread writes only its own slot. No lock is needed, and
        // replies keep the order of the calls.
        std::vector<Reply> replies(calls.size());
        // The latch counts one arrival per call. With 12 calls the first 11 threads wait, and the
        // twelfth releases them all.
        std::latch start(static_cast<std::ptrdiff_t>(calls.size()));
        std::vector<std::thread> threads;
        for (std::size_t i = 0; i < calls.size(); ++i) {
            // The index is captured by value because the loop goes on changing it. The rest can be
            // captured by reference, since every thread is joined before the function returns.
            threads.emplace_back([&, i] {
                start.arrive_and_wait();
                replies[i] = calls[i]();
            });
        }
        for (auto& thread : threads) thread.join();
        return replies;
    }

    std::unique_ptr<Instance> other_;
    std::unique_ptr<httplib::Client> other_client_;
};

const std::string refresh_path = "/auth/v1/token?grant_type=refresh_token";

TEST_F(TwoInstances, SignInOnOneRefreshOnTheOther) {
    const json session = signed_up("una@example.com");
    const auto refreshed = send_to_other("POST", refresh_path, {{"refresh_token", session["refresh_token"]}});
    ASSERT_EQ(refreshed.status, 200);
    EXPECT_EQ(send("GET", "/auth/v1/user", nullptr, refreshed.body["access_token"]).body["email"], "una@example.com")
        << "a token signed by one instance is good on the other";
    // The access token from before the refresh still works: an ordinary refresh replaces the
    // refresh token without ending the session.
    EXPECT_EQ(send_to_other("GET", "/auth/v1/user", nullptr, session["access_token"]).status, 200);
}

TEST_F(TwoInstances, OneRefreshTokenSentToBothAtOnceSucceedsOnceAndEndsTheFamily) {
    signed_up("vic@example.com");
    // The race goes either way; several rounds give both orders a chance.
    for (int round = 0; round < 8; ++round) {
        // Each round needs a new sign-in, because the round before it ended its token family.
        const json session = sign_in("vic@example.com").body;
        const json body = {{"refresh_token", session["refresh_token"]}};
        // Both of these clients talk to the second instance. One takes part in the race, while the
        // other is kept for the check after it.
        auto mine = other_->client();
        auto theirs = other_->client();
        httplib::Client here("127.0.0.1", port());
        here.set_default_headers({{"apikey", publishable_key}});
        const auto replies = at_once({[&] { return send_to(here, "POST", refresh_path, body); },
                                      [&] { return send_to(*theirs, "POST", refresh_path, body); }});
        // Two successes would mean both instances accepted the same token, and none would mean the
        // race cost the user the session.
        const auto won = std::count_if(replies.begin(), replies.end(), [](const Reply& r) { return r.status == 200; });
        ASSERT_EQ(won, 1) << "round " << round;
        const Reply& winner = replies[0].status == 200 ? replies[0] : replies[1];
        const Reply& loser = replies[0].status == 200 ? replies[1] : replies[0];
        EXPECT_EQ(loser.body["error_code"], "refresh_token_already_used") << "round " << round;
        EXPECT_EQ(send_to(*mine, "POST", refresh_path, {{"refresh_token", winner.body["refresh_token"]}}).status, 400)
            << "the winner's new token went with the family";
        // This token was issued moments ago, so the 401 comes from the ended family and not from
        // its age.
        EXPECT_EQ(send("GET", "/auth/v1/user", nullptr, winner.body["access_token"]).status, 401);
    }
}

TEST_F(TwoInstances, WrongCodesSpreadOverBothLockAtTheSameCountAsOne) {
    const std::string email = "wes@example.com";
    ASSERT_EQ(send("POST", "/auth/v1/signup", {{"email", email}, {"password", "a long password"}}).status, 200);
    const std::string code = latest_code(email);
    // Picks a code sure to differ from the real one: if that happens to be 000000, the wrong one
    // is 111111.
    const std::string wrong = code == "000000" ? "111111" : "000000";
    const auto verify = [&](bool on_other, const std::string& token) {
        const json body = {{"email", email}, {"token", token}, {"type", "email"}};
        return on_other ? send_to_other("POST", "/auth/v1/verify", body) : send("POST", "/auth/v1/verify", body);
    };
    // Attempts 1, 3 and 5 go to the first instance and 2 and 4 to the second. Neither sees five by
    // itself, so a count kept in memory would stop at three and two.
    for (int i = 0; i < 5; ++i) EXPECT_EQ(verify(i % 2 == 1, wrong).status, 403) << "wrong code " << i + 1;
    // The right code is sent now, so a 429 shows that the lock is applied even when the code would
    // match.
    EXPECT_EQ(verify(false, code).status, 429);
    EXPECT_EQ(verify(true, code).status, 429) << "the other instance counted the same five";
}

TEST_F(TwoInstances, ConsentWrittenThroughBothAtOnceKeepsOneChain) {
    const std::string token = signed_up("xia@example.com")["access_token"];
    const std::vector<std::string> clauses = {"K1", "K2", "K3", "K4", "K5", "K6", "K7", "K8"};
    const json consent = {{"doc_key", "terms"},
                          {"version", "v2.0-2026-10-18"},
                          {"full_name", "Xia Example"},
                          {"clause_keys", clauses},
                          {"content_hash", std::string(64, 'c')}};
    constexpr int writers = 12;
    std::vector<std::unique_ptr<httplib::Client>> clients;
    std::vector<std::function<Reply()>> calls;
    for (int i = 0; i < writers; ++i) {
        // Even writers use the second instance and odd ones the first, six each, so the chain is
        // contended both within an instance and between the two.
        if (i % 2 == 0) {
            clients.push_back(other_->client());
        } else {
            clients.push_back(std::make_unique<httplib::Client>("127.0.0.1", port()));
            clients.back()->set_default_headers({{"apikey", publishable_key}});
        }
        // Refers to the client itself and not to its slot in the vector, so it stays valid when a
        // later push_back moves the pointers.
        httplib::Client& client = *clients.back();
        calls.push_back([&client, &consent, &token] {
            return send_to(client, "POST", "/functions/v1/record-consent", consent, token);
        });
    }
    for (const Reply& reply : at_once(calls)) ASSERT_EQ(reply.status, 200);

    // The first record has no predecessor, so its hash is taken over 64 zeros in place of a
    // previous hash.
    std::string previous(64, '0');
    int records = 0;
    service().database->use([&](Connection& connection) {
        auto rows = connection.prepare(
            "SELECT id, ledger_position, accepted_at, record_hash FROM consent_records ORDER BY ledger_position");
        while (rows.step()) {
            ++records;
            EXPECT_EQ(rows.integer(1), records) << "positions run 1, 2, 3 ... without gaps or repeats";
            // Rebuilds the hashed content from the stored id, position and time plus the values
            // that were sent. It must serialise to the same bytes the service hashed, so a field
            // added to the record has to be added here too.
            const json content = {{"id", rows.text(0)},           {"position", rows.integer(1)},
                                  {"doc_key", "terms"},           {"accepted_at", rows.text(2)},
                                  {"version", "v2.0-2026-10-18"}, {"full_name", "Xia Example"},
                                  {"clause_keys", clauses},       {"content_hash", std::string(64, 'c')}};
            // Each hash covers the previous hash, a newline and the content. If two writers had
            // both built on record 4, say, the one placed sixth would fail here, because its hash
            // would not include that of record 5.
            EXPECT_EQ(rows.text(3), hex(sha256(previous + "\n" + content.dump()))) << "record " << records;
            previous = rows.text(3);
        }
    });
    // Without this count, an empty table would pass, as the loop's checks would never run.
    EXPECT_EQ(records, writers);
}

}  // namespace
}  // namespace kestrium::account::testing
