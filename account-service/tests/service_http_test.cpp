#include <sys/stat.h>
#include <unistd.h>

#include <fstream>

#include "crypto.h"
#include "mailer.h"
#include "schema.h"
#include "service_fixture.h"
#include "totp.h"

namespace kestrium::account::testing {
namespace {

TEST(SigningKey, IsRequiredWithASharedDatabaseAndRefusedWhenUnfit) {
    kestrium::testing::TempDir folder;
    const auto key_file = [&](const std::string& name, const std::string& text, mode_t mode) {
        const auto path = folder.path() / name;
        std::ofstream(path) << text;
        ::chmod(path.c_str(), mode);
        return path;
    };
    const std::string good = std::string(64, 'a');
    const struct {
        const char* what;
        std::string url;
        std::string key;
        std::filesystem::path file;
        const char* said;
    } cases[] = {
        {"shared database, no key", "postgresql://127.0.0.1:1/none", "", "", "KESTRIUM_ACCOUNT_SIGNING_KEY_FILE"},
        {"both settings", "", good, key_file("both", good, 0600), "not both"},
        {"too short", "", "abc123", "", "64 hex digits"},
        {"not hex", "", std::string(64, 'g'), "", "64 hex digits"},
        {"missing file", "", "", folder.path() / "nowhere", "is missing"},
        {"file everyone reads", "", "", key_file("open", good + "\n", 0644), "read by every user"},
        {"file everyone writes", "", "", key_file("world-writable", good, 0602), "changed by every user"},
        {"file its group writes", "", "", key_file("group-writable", good, 0620), "changed by its group"},
        {"file everyone reads and writes", "", "", key_file("wide open", good, 0666), "changed by every user"},
        {"not a database URL", "mysql://db/kestrium", good, "", "postgresql://"},
    };
    for (const auto& c : cases) {
        ServiceConfig config;
        config.data_folder = folder.path() / "service";
        config.database_url = c.url;
        config.signing_key = c.key;
        config.signing_key_file = c.file;
        try {
            open_service(config, nullptr);
            ADD_FAILURE() << c.what << ": started";
        } catch (const StartError& refused) {
            EXPECT_NE(std::string(refused.what()).find(c.said), std::string::npos) << c.what << ": " << refused.what();
        }
    }
    ServiceConfig config;
    config.data_folder = folder.path() / "service";
    config.signing_key_file = key_file("good", good + "\n", 0640);
    EXPECT_NO_THROW(open_service(config, nullptr)) << "a key file for the service's group, with its newline";
    EXPECT_FALSE(std::filesystem::exists(config.data_folder / "service.key")) << "no key of its own is made";
    config.signing_key_file = key_file("owner only", good, 0400);
    EXPECT_NO_THROW(open_service(config, nullptr)) << "a key only its owner reads";
}

// A key file of a fit mode is still chosen by whoever owns it or may replace
// it in its folder, also through a link.
TEST(SigningKey, IsRefusedWhereAnotherUserCanReplaceIt) {
    kestrium::testing::TempDir folder;
    const std::string good = std::string(64, 'a');
    const auto place = [&](const std::string& name, mode_t mode) {
        const auto path = folder.path() / name;
        std::filesystem::create_directory(path);
        ::chmod(path.c_str(), mode);
        std::ofstream(path / "signing-key") << good;
        ::chmod((path / "signing-key").c_str(), 0600);
        return path / "signing-key";
    };
    const auto open_folder_key = place("open", 0777);
    const auto linked = place("closed", 0755).parent_path() / "link";
    std::filesystem::create_symlink(open_folder_key, linked);
    const struct {
        const char* what;
        std::filesystem::path file;
        const char* said;  // nullptr: accepted
    } cases[] = {
        {"in a folder everyone may write", open_folder_key, "where others can replace it"},
        {"in a folder its group may write", place("group", 0775), "where others can replace it"},
        {"a link to a key in such a folder", linked, "where others can replace it"},
        {"in a sticky folder (like /tmp)", place("sticky", 01777), nullptr},
        {"in a closed folder", place("fine", 0755), nullptr},
    };
    for (const auto& c : cases) {
        ServiceConfig config;
        config.data_folder = folder.path() / "service";
        config.signing_key_file = c.file;
        if (!c.said) {
            EXPECT_NO_THROW(open_service(config, nullptr)) << c.what;
            continue;
        }
        try {
            open_service(config, nullptr);
            ADD_FAILURE() << c.what << ": started";
        } catch (const StartError& refused) {
            EXPECT_NE(std::string(refused.what()).find(c.said), std::string::npos) << c.what << ": " << refused.what();
        }
    }
    if (::geteuid() != 0) GTEST_SKIP() << "giving a file to another user needs root";
    const auto others = place("others", 0755);
    ASSERT_EQ(::chown(others.c_str(), 65534, 65534), 0);
    ServiceConfig config;
    config.data_folder = folder.path() / "service";
    config.signing_key_file = others;
    try {
        open_service(config, nullptr);
        ADD_FAILURE() << "a key another user owns: started";
    } catch (const StartError& refused) {
        EXPECT_NE(std::string(refused.what()).find("belongs to another user"), std::string::npos) << refused.what();
    }
}

TEST(SecretFiles, AreRefusedWhenOthersCanReadOrChangeThem) {
    const struct {
        unsigned mode;
        const char* said;  // nullptr: accepted
    } cases[] = {
        {0600, nullptr},
        {0400, nullptr},
        {0640, nullptr},
        {0440, nullptr},
        {0700, nullptr},
        {0604, "read by every user"},
        {0644, "read by every user"},
        {0602, "changed by every user"},
        {0622, "changed by every user"},
        {0660, "changed by its group"},
        {0620, "changed by its group"},
        {0666, "changed by every user"},
        {0100644, "read by every user"},  // as stat gives it, with the file type
    };
    for (const auto& c : cases) {
        const auto problem = secret_file_problem("/etc/k/key", c.mode, "the signing key file");
        if (!c.said) {
            EXPECT_FALSE(problem) << std::oct << c.mode << ": " << problem.value_or("");
        } else {
            ASSERT_TRUE(problem) << std::oct << c.mode;
            EXPECT_NE(problem->find(c.said), std::string::npos) << std::oct << c.mode << ": " << *problem;
            EXPECT_NE(problem->find("the signing key file /etc/k/key"), std::string::npos) << *problem;
        }
    }
}

TEST(LoggedAddresses, LoseTheirUserInfoAndPasswords) {
    const struct {
        const char* url;
        const char* printed;
    } cases[] = {
        {"https://apiuser:upstreamPw-99@provider.example.com/v1/chat/completions",
         "https://provider.example.com/v1/chat/completions"},
        {"https://provider.example.com/v1/chat/completions", "https://provider.example.com/v1/chat/completions"},
        {"postgresql://kestrium:s3cret@db.internal:5432/kestrium?sslmode=verify-full",
         "postgresql://db.internal:5432/kestrium?sslmode=verify-full"},
        {"postgresql://kestrium@db.internal/kestrium", "postgresql://db.internal/kestrium"},
        {"postgresql://a:b@c@db/k", "postgresql://db/k"},
        {"postgresql://db/k?user=kestrium&password=s3cret&sslmode=require",
         "postgresql://db/k?user=kestrium&password=***&sslmode=require"},
        // An @ after the host is part of the path, not user-info.
        {"https://provider.example.com/v1/@me", "https://provider.example.com/v1/@me"},
        {"smtps://mailer:pw@mail.example.com:465", "smtps://mail.example.com:465"},
    };
    for (const auto& c : cases) EXPECT_EQ(without_credentials(c.url), c.printed) << c.url;
}

TEST(LoggedAddresses, LibpqMessagesLoseThePasswordTheyQuote) {
    const struct {
        const char* url;
        const char* secret;
    } cases[] = {
        // libpq quotes a bad percent escape, which here sits in the password.
        {"postgresql://kestrium:upstreamPw-99%zz@127.0.0.1:1/k", "upstreamPw-99"},
        {"postgresql://kestrium:pa%41ss@127.0.0.1:1/k", "paAss"},
        {"postgresql://127.0.0.1:1/k?password=top%zzsecret", "topsecret"},
    };
    for (const auto& c : cases) {
        try {
            open_postgresql_connection(c.url, std::chrono::seconds(2));
            ADD_FAILURE() << c.url << ": connected";
        } catch (const DatabaseError& failure) {
            const std::string message = failure.what();
            EXPECT_EQ(message.find(c.secret), std::string::npos) << message;
            EXPECT_EQ(message.find("upstreamPw"), std::string::npos) << message;
            EXPECT_EQ(message.find("top%zz"), std::string::npos) << message;
            EXPECT_NE(message.find("connect to PostgreSQL: "), std::string::npos) << message;
        }
    }
    EXPECT_EQ(scrubbed("password \"pa%41ss\" and paAss", "postgresql://u:pa%41ss@h/k"), "password \"***\" and ***");
}

TEST(SettingsFile, IsRefusedWhenOthersCanReadOrChangeIt) {
    kestrium::testing::TempDir folder;
    const auto settings = folder.path() / "environment";
    std::ofstream(settings) << "KESTRIUM_ACCOUNT_UPSTREAM_KEY=secret\n";
    ServiceConfig config;
    config.data_folder = folder.path() / "service";
    config.environment_file = settings;
    for (const mode_t mode : {0644, 0606, 0620}) {
        ::chmod(settings.c_str(), mode);
        try {
            open_service(config, nullptr);
            ADD_FAILURE() << std::oct << mode << ": started";
        } catch (const StartError& refused) {
            EXPECT_NE(std::string(refused.what()).find("the settings file " + settings.string()), std::string::npos)
                << refused.what();
        }
    }
    ::chmod(settings.c_str(), 0600);
    EXPECT_NO_THROW(open_service(config, nullptr));
    config.environment_file = folder.path() / "none";
    EXPECT_NO_THROW(open_service(config, nullptr)) << "the service manager treats a missing file as empty";
}

// An outbox folder left open by an earlier version or by hand is closed
// again, and one that was swapped for a link to elsewhere gets no mail.
TEST(MailWithoutSmtp, TheOutboxIsClosedAndALinkedOneRefused) {
    kestrium::testing::TempDir folder;
    const auto outbox = folder.path() / "outbox";
    std::filesystem::create_directory(outbox);
    ::chmod(outbox.c_str(), 0755);
    const Mail mail{"lawyer@firm.example", "Your Kestrium reset code", "Your code is 391946."};
    EXPECT_TRUE(make_outbox_mailer(outbox)->send(mail));
    struct stat status {};
    ASSERT_EQ(::stat(outbox.c_str(), &status), 0);
    EXPECT_EQ(status.st_mode & 07777, 0700U);

    const auto elsewhere = folder.path() / "elsewhere";
    std::filesystem::create_directory(elsewhere);
    ::chmod(elsewhere.c_str(), 0777);
    const auto linked = folder.path() / "linked-outbox";
    std::filesystem::create_directory_symlink(elsewhere, linked);
    EXPECT_FALSE(make_outbox_mailer(linked)->send(mail));
    EXPECT_TRUE(std::filesystem::is_empty(elsewhere));
}

// What a service without SMTP does with its mail: the outbox only. A code on
// the console would reach the journal, and with it any account.
TEST(MailWithoutSmtp, GoesToThePrivateOutboxAndNeverToTheConsole) {
    kestrium::testing::TempDir folder;
    ServiceConfig config;
    config.port = 0;
    config.data_folder = folder.path() / "service";
    config.publishable_key = publishable_key;
    config.worker_threads = 8;
    ::testing::internal::CaptureStdout();
    ::testing::internal::CaptureStderr();
    std::string printed;
    std::vector<std::filesystem::path> mails;
    {
        const auto service = open_service(config, nullptr);
        AccountServer server(*service);
        ASSERT_TRUE(server.bind());
        std::thread thread([&] { server.listen(); });
        while (!server.is_running()) std::this_thread::sleep_for(std::chrono::milliseconds(1));
        httplib::Client client("127.0.0.1", server.port());
        client.set_default_headers({{"apikey", publishable_key}});
        const std::string account = R"({"email":"mo@example.com","password":"a long password"})";
        const auto up = client.Post("/auth/v1/signup", account, "application/json");
        const auto reset = client.Post("/auth/v1/recover", R"({"email":"mo@example.com"})", "application/json");
        server.stop();
        thread.join();
        std::fflush(stdout);
        std::fflush(stderr);
        printed = ::testing::internal::GetCapturedStdout() + ::testing::internal::GetCapturedStderr();
        ASSERT_TRUE(up && reset);
        EXPECT_EQ(up->status, 200);
        EXPECT_EQ(reset->status, 200);
    }
    for (const auto& entry : std::filesystem::directory_iterator(config.data_folder / "outbox")) {
        mails.push_back(entry.path());
    }
    ASSERT_EQ(mails.size(), 2u) << "the sign-up code and the reset code";
    struct stat facts {};
    ASSERT_EQ(::stat((config.data_folder / "outbox").c_str(), &facts), 0);
    EXPECT_EQ(facts.st_mode & 0777, 0700u);
    static const std::regex code(R"(6-digit code is (\d{6}))");
    for (const auto& mail : mails) {
        ASSERT_EQ(::stat(mail.c_str(), &facts), 0);
        EXPECT_EQ(facts.st_mode & 0777, 0600u) << mail;
        std::ifstream in(mail);
        const std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
        std::smatch match;
        ASSERT_TRUE(std::regex_search(text, match, code)) << text;
        EXPECT_EQ(printed.find(match[1].str()), std::string::npos) << "the code was printed: " << printed;
    }
    EXPECT_EQ(printed.find("mo@example.com"), std::string::npos) << printed;
}

using AccountService = OnBothStores<ServiceFixture>;
// Without this the TEST_P cases below would have no parameter to run with.
KESTRIUM_ON_BOTH_STORES(AccountService);

TEST_P(AccountService, RefusesCallsWithoutThePublishableKey) {
    // A client of its own, because the fixture's client adds the publishable key to its requests
    // by default.
    httplib::Client bare("127.0.0.1", port());
    // One call has no key at all, the other a key with one extra character, so a check for a
    // matching beginning isn't enough.
    for (const httplib::Headers& headers : {httplib::Headers{}, httplib::Headers{{"apikey", publishable_key + "x"}}}) {
        const auto result =
            bare.Post("/auth/v1/signup", headers, R"({"email":"a@b.co","password":"0123456789"})", "application/json");
        ASSERT_TRUE(result);
        EXPECT_EQ(result->status, 401);
        EXPECT_EQ(json::parse(result->body)["message"], "Invalid API key");
    }
    // The body was a complete sign-up, so a call that slipped past the key check could have sent a
    // code.
    EXPECT_EQ(mail_count(), 0u);
    EXPECT_EQ(bare.Get("/health")->status, 200);
}

// Without a mail server the codes wait in the outbox, and the settings say
// so; the app reads them before it tells anyone to check their e-mail.
TEST_P(AccountService, SettingsSayCodesGoToTheOutboxWithoutAMailServer) {
    const auto settings = send("GET", "/auth/v1/settings");
    ASSERT_EQ(settings.status, 200);
    EXPECT_EQ(settings.body["mail_delivery"], "outbox");
    EXPECT_EQ(settings.body["external"]["email"], true);
    httplib::Client bare("127.0.0.1", port());
    EXPECT_EQ(bare.Get("/auth/v1/settings")->status, 401) << "the publishable key is still asked for";
}

TEST_P(AccountService, AllowsTheAppsOriginOnlyAndSaysSoOnce) {
    httplib::Client browser("127.0.0.1", port());
    // The preflight carries no apikey header, as browsers don't send custom headers with one, so
    // it has to be answered ahead of the key check.
    const auto preflight = browser.Options(
        "/auth/v1/token", {{"Origin", app_origin},
                           {"Access-Control-Request-Method", "POST"},
                           {"Access-Control-Request-Headers", "apikey, authorization, content-type, x-client-info"}});
    ASSERT_TRUE(preflight);
    EXPECT_EQ(preflight->status, 204);
    EXPECT_EQ(preflight->get_header_value("Access-Control-Allow-Origin"), app_origin);
    EXPECT_EQ(preflight->get_header_value("Access-Control-Allow-Headers"),
              "apikey, authorization, content-type, x-client-info");

    const auto stranger = browser.Options(
        "/auth/v1/token", {{"Origin", "https://evil.example"}, {"Access-Control-Request-Method", "POST"}});
    EXPECT_EQ(stranger->status, 403);
    EXPECT_FALSE(stranger->has_header("Access-Control-Allow-Origin"));

    // A refused call needs the origin header too, or the browser would keep the error from the
    // app. It must appear exactly once, because browsers reject a response that repeats it.
    const auto call = browser.Get("/auth/v1/user", {{"Origin", app_origin}, {"apikey", publishable_key}});
    EXPECT_EQ(call->status, 401);
    EXPECT_EQ(call->get_header_value_count("Access-Control-Allow-Origin"), 1u);
    EXPECT_TRUE(json::parse(call->body).is_object()) << "errors are JSON";
}

TEST_P(AccountService, RefusesBadSignUpsWithoutCreatingAnything) {
    // The second password has nine characters. A missing password is reported as a weak one, while
    // a body that isn't an object fails validation.
    const struct {
        json body;
        int status;
        const char* code;
    } cases[] = {
        {{{"email", "not an address"}, {"password", "0123456789"}}, 400, "validation_failed"},
        {{{"email", "a@b.co"}, {"password", "012345678"}}, 422, "weak_password"},
        {{{"email", "a@b.co"}}, 422, "weak_password"},
        {"[]"_json, 400, "validation_failed"},
    };
    for (const auto& c : cases) {
        const auto reply = send("POST", "/auth/v1/signup", c.body);
        EXPECT_EQ(reply.status, c.status) << c.body;
        EXPECT_EQ(reply.body["error_code"], c.code) << c.body;
    }
    EXPECT_EQ(mail_count(), 0u);
}

// Ten wrong passwords are each answered with 400. The eleventh try uses the right password,
// sign_in's default, and still gets 429, so the limit is applied whether or not the password is
// correct.
TEST_P(AccountService, LimitsWrongPasswordsPerAddress) {
    signed_up("pat@example.com");
    for (int i = 0; i < 10; ++i) EXPECT_EQ(sign_in("pat@example.com", "wrong password!").status, 400);
    const auto limited = sign_in("pat@example.com");
    EXPECT_EQ(limited.status, 429);
    EXPECT_EQ(limited.body["error_code"], "over_request_rate_limit");
    EXPECT_EQ(sign_in("nobody@example.com", "wrong password!").status, 400) << "other addresses are unaffected";
}

TEST_P(AccountService, LimitsCodeGuessesAndCodesWorkOnce) {
    ASSERT_EQ(send("POST", "/auth/v1/signup", {{"email", "kim@example.com"}, {"password", "a long password"}}).status,
              200);
    const std::string code = latest_code("kim@example.com");
    // Picks a code sure to differ from the mailed one, even if that happens to be all zeros.
    const std::string wrong = code == "000000" ? "111111" : "000000";
    const auto verify = [&](const std::string& token) {
        return send("POST", "/auth/v1/verify", {{"email", "kim@example.com"}, {"token", token}, {"type", "email"}});
    };
    // One wrong guess leaves the mailed code usable, which the next line relies on.
    EXPECT_EQ(verify(wrong).body["error_code"], "otp_expired");
    EXPECT_EQ(verify(code).status, 200);
    EXPECT_EQ(verify(code).status, 403) << "used up";

    ASSERT_EQ(send("POST", "/auth/v1/recover", {{"email", "kim@example.com"}}).status, 200);
    const std::string reset = latest_code("kim@example.com");
    const auto recover = [&](const std::string& token) {
        return send("POST", "/auth/v1/verify", {{"email", "kim@example.com"}, {"token", token}, {"type", "recovery"}});
    };
    // The used-up code above counts as the first failure and these four bring it to five, so the
    // correct code is then refused with 429. The wrong guess before the successful verification no
    // longer counts; otherwise the last of these four would already be limited.
    for (int i = 0; i < 4; ++i) EXPECT_EQ(recover(reset == "000000" ? "111111" : "000000").status, 403);
    EXPECT_EQ(recover(reset).status, 429) << "five wrong codes in a row stop further tries";
}

TEST_P(AccountService, SendsCodesAtMostOnceAMinuteAndNeverTellsWhoHasAnAccount) {
    ASSERT_EQ(send("POST", "/auth/v1/signup", {{"email", "lee@example.com"}, {"password", "a long password"}}).status,
              200);
    const auto again = send("POST", "/auth/v1/resend", {{"type", "signup"}, {"email", "lee@example.com"}});
    EXPECT_EQ(again.status, 429);
    EXPECT_EQ(again.body["error_code"], "over_email_send_rate_limit");
    // Counted after the refused resend, so the comparison at the end covers just the two calls for
    // the unknown address. Those are answered with 200 although no mail goes out.
    const std::size_t mails = mail_count();
    EXPECT_EQ(send("POST", "/auth/v1/resend", {{"type", "signup"}, {"email", "unknown@example.com"}}).status, 200);
    EXPECT_EQ(send("POST", "/auth/v1/recover", {{"email", "unknown@example.com"}}).status, 200);
    EXPECT_EQ(mail_count(), mails);
}

// A refresh token can be exchanged once. Presenting it again ends the session, which takes down
// the newer refresh token and the newer access token with it.
TEST_P(AccountService, RotatesRefreshTokensAndEndsTheSessionWhenOneIsReused) {
    const json session = signed_up("ray@example.com");
    const auto refresh = [&](const std::string& token) {
        return send("POST", "/auth/v1/token?grant_type=refresh_token", {{"refresh_token", token}});
    };
    const auto first = refresh(session["refresh_token"]);
    ASSERT_EQ(first.status, 200);
    EXPECT_NE(first.body["refresh_token"], session["refresh_token"]);
    // Shows that the access token works before the reuse, so the 401 further down comes from the
    // session's end.
    EXPECT_EQ(send("GET", "/auth/v1/user", nullptr, first.body["access_token"]).status, 200);

    // The first refresh already exchanged this token. The order matters: the checks after it
    // depend on the session being ended here.
    EXPECT_EQ(refresh(session["refresh_token"]).body["error_code"], "refresh_token_already_used");
    EXPECT_EQ(refresh(first.body["refresh_token"]).status, 400) << "the whole session ended";
    EXPECT_EQ(send("GET", "/auth/v1/user", nullptr, first.body["access_token"]).status, 401);
    // A token that was never issued gets a different error code from one that was already used.
    EXPECT_EQ(refresh("made-up").body["error_code"], "refresh_token_not_found");
}

TEST_P(AccountService, TrustsOnlyItsOwnTokens) {
    const json session = signed_up("sam@example.com");
    std::string token = session["access_token"];
    EXPECT_EQ(send("GET", "/auth/v1/user", nullptr, token).status, 200);
    // Swaps the last character for a different one, whichever it was, so the token keeps its
    // length and shape but is no longer the one issued.
    token.back() = token.back() == 'A' ? 'B' : 'A';
    EXPECT_EQ(send("GET", "/auth/v1/user", nullptr, token).status, 401);
    // The publishable key opens the API but doesn't stand for a user, so it fails as a bearer
    // token.
    EXPECT_EQ(send("GET", "/auth/v1/user", nullptr, publishable_key).status, 401);
}

// What a test keeps from enrolment: the id that goes into the factor's routes and the base32
// secret its codes are computed from.
struct Factor {
    std::string id;
    std::string secret;
};

class TwoStepFixture : public ServiceFixture {
protected:
    // Starts a TOTP factor for the token's user. It isn't verified yet; that takes a call to
    // verify() with a current code.
    Factor enroll(const std::string& token) {
        const auto reply =
            send("POST", "/auth/v1/factors", {{"factor_type", "totp"}, {"friendly_name", "Kestrium"}}, token);
        EXPECT_EQ(reply.status, 200);
        EXPECT_TRUE(reply.body["totp"]["qr_code"].get<std::string>().starts_with("data:image/svg+xml;utf-8,<svg"));
        return {reply.body["id"], reply.body["totp"]["secret"]};
    }
    // Requests a new challenge on each call and answers it with the code, so a refusal can't come
    // from an old challenge. The reply returned is the one to the second request.
    Reply verify(const std::string& token, const Factor& factor, const std::string& code) {
        const auto challenge = send("POST", "/auth/v1/factors/" + factor.id + "/challenge", json::object(), token);
        EXPECT_EQ(challenge.status, 200);
        return send("POST", "/auth/v1/factors/" + factor.id + "/verify",
                    {{"challenge_id", challenge.body["id"]}, {"code", code}}, token);
    }
    // Uses the service's clock rather than the test's, so both sides work out the same time step.
    // A code can still run out if the step changes before it is sent.
    std::string current_code(const Factor& factor) {
        return totp::code_at(*totp::base32_decode(factor.secret), totp::step_at(service().now()));
    }
    // Reads one text claim from a token without checking its signature. The payload lies between
    // the first and the last dot: in "aaa.bbbb.cc" these are at 3 and 8, which gives 8 - 3 - 1 = 4
    // characters from position 4.
    std::string claim(const std::string& token, const char* name) {
        const auto first = token.find('.');
        const auto payload = base64url_decode(token.substr(first + 1, token.rfind('.') - first - 1));
        return json::parse(*payload)[name].get<std::string>();
    }
};

using TwoStep = OnBothStores<TwoStepFixture>;
// Runs the two-step suite on both stores, with the added helpers on top of the same fixture.
KESTRIUM_ON_BOTH_STORES(TwoStep);

TEST_P(TwoStep, RaisesTheSessionAndRefusesAReplayedCode) {
    const json session = signed_up("ada@example.com");
    const Factor factor = enroll(session["access_token"]);
    // Kept in a variable because the replay needs this very code; computing it again could give
    // the code of the next step.
    const std::string code = current_code(factor);
    const auto raised = verify(session["access_token"], factor, code);
    ASSERT_EQ(raised.status, 200);
    EXPECT_EQ(claim(raised.body["access_token"], "aal"), "aal2");
    EXPECT_EQ(raised.body["user"]["factors"][0]["status"], "verified");

    // verify() asks for a new challenge, so what is refused here is the repeated code and not the
    // challenge.
    const auto replay = verify(raised.body["access_token"], factor, code);
    EXPECT_EQ(replay.body["error_code"], "mfa_verification_failed");

    // The challenge id is random and the code is already used. The error names the challenge, so
    // the challenge is checked before the code.
    const auto stale_challenge = send("POST", "/auth/v1/factors/" + factor.id + "/verify",
                                      {{"challenge_id", random_uuid()}, {"code", code}}, raised.body["access_token"]);
    EXPECT_EQ(stale_challenge.body["error_code"], "mfa_challenge_expired");
}

TEST_P(TwoStep, KeepsFirstStepSessionsAwayFromDataAndFactors) {
    const json session = signed_up("bo@example.com");
    const Factor factor = enroll(session["access_token"]);
    ASSERT_EQ(verify(session["access_token"], factor, current_code(factor)).status, 200);

    // Signing in with the password alone gives a first-step session, even though the account now
    // has a verified factor.
    const std::string first_step = sign_in("bo@example.com").body["access_token"];
    EXPECT_EQ(claim(first_step, "aal"), "aal1");
    EXPECT_EQ(send("DELETE", "/auth/v1/factors/" + factor.id, nullptr, first_step).body["error_code"],
              "insufficient_aal");
    EXPECT_EQ(send("POST", "/auth/v1/factors", {{"factor_type", "totp"}}, first_step).body["error_code"],
              "insufficient_aal");
    // The two data routes answer such a session differently: the function reports that a second
    // step is needed, while the table read succeeds with an empty list.
    EXPECT_EQ(send("POST", "/functions/v1/report-run", json::object(), first_step).body["error"], "mfa_required");
    EXPECT_EQ(send("GET", "/rest/v1/consent_records?select=id", nullptr, first_step).body, json::array());

    const json someone_else = signed_up("cy@example.com");
    // A factor that belongs to someone else is answered as not found.
    EXPECT_EQ(send("POST", "/auth/v1/factors/" + factor.id + "/challenge", json::object(), someone_else["access_token"])
                  .status,
              404);
}

// Codes are generated from a session that passed the second step and redeemed from one that only
// gave the password, the state of a user who has lost the authenticator.
TEST_P(TwoStep, RecoveryCodesReplaceEachOtherWorkOnceAndLimitGuesses) {
    const json session = signed_up("dee@example.com");
    const Factor factor = enroll(session["access_token"]);
    const std::string raised = verify(session["access_token"], factor, current_code(factor)).body["access_token"];
    const auto generate = [&] {
        return send("POST", "/functions/v1/mfa-recovery", {{"action", "generate"}}, raised).body["codes"];
    };
    // Generating twice is deliberate: the second set has to make the first one worthless.
    const json old_codes = generate();
    const json codes = generate();
    ASSERT_EQ(codes.size(), 10u);

    const std::string first_step = sign_in("dee@example.com").body["access_token"];
    const auto redeem = [&](const std::string& code) {
        return send("POST", "/functions/v1/mfa-recovery", {{"action", "redeem"}, {"code", code}}, first_step);
    };
    EXPECT_EQ(redeem(old_codes[0]).body["error"], "invalid_code") << "replaced by the new set";
    // The old code was failure one and these four make five. The valid, unused code on the next
    // line is therefore turned away by the limit and not for being wrong.
    for (int i = 0; i < 4; ++i) EXPECT_EQ(redeem("ZZZZZ-ZZZZZ").body["error"], "invalid_code");
    EXPECT_EQ(redeem(codes[0]).body["error"], "too_many_attempts") << "five failures in 15 minutes";
}

TEST_P(AccountService, RecordsConsentInAChainedLedgerEachUserReadsAlone) {
    const std::string ann = signed_up("ann@example.com")["access_token"];
    const std::string bob = signed_up("bob@example.com")["access_token"];
    // Posted twice without a change, so the two records can't differ in the content the user
    // submitted.
    const json consent = {{"doc_key", "terms"},
                          {"version", "v2.0-2026-10-18"},
                          {"full_name", "Ann Example"},
                          {"clause_keys", {"K1", "K2", "K3", "K4", "K5", "K6", "K7", "K8"}},
                          {"content_hash", std::string(64, 'b')}};
    const std::string first = send("POST", "/functions/v1/record-consent", consent, ann).body["record_id"];
    const std::string second = send("POST", "/functions/v1/record-consent", consent, ann).body["record_id"];

    // The nested selection pulls each record's clause acknowledgements in as an array, and the
    // ascending order puts the first record at index 0.
    const auto rows = send(
        "GET", "/rest/v1/consent_records?select=id,record_hash,consent_clause_acks(clause_key)&order=accepted_at.asc",
        nullptr, ann);
    ASSERT_EQ(rows.status, 200);
    ASSERT_EQ(rows.body.size(), 2u);
    EXPECT_EQ(rows.body[0]["id"], first);
    EXPECT_EQ(rows.body[1]["id"], second);
    EXPECT_NE(rows.body[0]["record_hash"], rows.body[1]["record_hash"]) << "same content, different place in the chain";
    // Index 7 is the eighth of the submitted keys, so the acknowledgements come back in the order
    // they were given.
    EXPECT_EQ(rows.body[0]["consent_clause_acks"][7], json({{"clause_key", "K8"}}));
    EXPECT_EQ(rows.body[0].size(), 3u) << "only the selected columns";

    // Another user's records don't show up in a read, and asking for a copy by id is answered as
    // if there were no such record.
    EXPECT_EQ(send("GET", "/rest/v1/consent_records?select=id", nullptr, bob).body, json::array());
    EXPECT_EQ(send("POST", "/functions/v1/consent-copy", {{"record_id", first}}, bob).body["error"], "no_record");
    // Three copies of a record are sent and the fourth request runs into the limit.
    for (int i = 0; i < 3; ++i) {
        EXPECT_EQ(send("POST", "/functions/v1/consent-copy", {{"record_id", first}}, ann).body["to"],
                  "ann@example.com");
    }
    EXPECT_EQ(send("POST", "/functions/v1/consent-copy", {{"record_id", first}}, ann).body["error"], "limit");
}

TEST_P(AccountService, RefusesIncompleteConsent) {
    const std::string token = signed_up("eve@example.com")["access_token"];
    const json good = {{"doc_key", "terms"},
                       {"version", "v2.0-2026-10-18"},
                       {"full_name", "Eve Example"},
                       {"clause_keys", {"K1"}},
                       {"content_hash", ""}};
    // Shows that the unchanged body is accepted, so each refusal below is due to the one member
    // that was replaced.
    EXPECT_EQ(send("POST", "/functions/v1/record-consent", good, token).status, 200) << "an empty hash is allowed";
    // A list of pairs and not a JSON object, because clause_keys occurs twice and an object would
    // keep just one of them.
    const std::pair<const char*, json> changes[] = {
        {"doc_key", "privacy"},
        {"version", "v9"},
        {"full_name", "Al"},
        {"clause_keys", {"K9"}},
        {"clause_keys", json::array()},
        {"content_hash", std::string(64, 'G')},
    };
    for (const auto& [member, value] : changes) {
        // Starts from the good body each time, so the changes don't add up.
        json body = good;
        body[member] = value;
        EXPECT_EQ(send("POST", "/functions/v1/record-consent", body, token).status, 400) << member << " = " << value;
    }
}

TEST_P(AccountService, DeletesAnAccountOnlyWhenConfirmedAndNotOnHold) {
    const std::string token = signed_up("hal@example.com")["access_token"];
    // The confirmation is case-sensitive: lower case isn't enough.
    EXPECT_EQ(send("POST", "/functions/v1/delete-account", {{"confirm", "delete"}}, token).status, 400);
    // The statement needs no WHERE because this test has a single user in its store. The hold is
    // set in the database directly, and the confirmed request is then refused because of it.
    service().database->use([](Connection& c) { c.exec("UPDATE users SET legal_hold = 1"); });
    EXPECT_EQ(send("POST", "/functions/v1/delete-account", {{"confirm", "DELETE"}}, token).body["error"], "legal_hold");
    // The refused deletion left the account usable. This sign-in also opens a second session, so
    // the deletion below has more than one to remove.
    EXPECT_EQ(sign_in("hal@example.com").status, 200);

    service().database->use([](Connection& c) { c.exec("UPDATE users SET legal_hold = 0"); });
    EXPECT_EQ(send("POST", "/functions/v1/delete-account", {{"confirm", "DELETE"}}, token).status, 200);
    EXPECT_EQ(send("GET", "/auth/v1/user", nullptr, token).status, 401);
    EXPECT_EQ(sign_in("hal@example.com").status, 400);
    // Adds up the rows left in both tables. The deleted user was the only one, so anything above
    // zero would be a leftover of that account.
    const auto orphans = service().database->use([](Connection& c) {
        auto row = c.prepare("SELECT (SELECT COUNT(*) FROM sessions) + (SELECT COUNT(*) FROM refresh_tokens)");
        // Moves to the single result row, which has to happen before its column can be read.
        row.step();
        return row.integer(0);
    });
    EXPECT_EQ(orphans, 0);
}

TEST_P(AccountService, AnswersBadTableQueriesLikeTheRealService) {
    const std::string token = signed_up("ida@example.com")["access_token"];
    // The three bad requests each fail on one parameter: a column that can't be selected, a column
    // that can't be sorted by, and a negative limit.
    EXPECT_EQ(send("GET", "/rest/v1/consent_records?select=password_hash", nullptr, token).status, 400);
    EXPECT_EQ(send("GET", "/rest/v1/consent_records?select=id&order=email.desc", nullptr, token).status, 400);
    EXPECT_EQ(send("GET", "/rest/v1/consent_records?select=id&limit=-1", nullptr, token).status, 400);
    // The users table exists, as the legal hold test updates it, but the API answers as if it
    // didn't.
    EXPECT_EQ(send("GET", "/rest/v1/users?select=*", nullptr, token).body["code"], "PGRST205");
    // Goes through the client directly because send() has no way to set an Accept header. This
    // media type asks for exactly one object, and a user without consent records has no row to
    // give, hence 406.
    const auto single =
        client().Get("/rest/v1/consent_records?select=id",
                     {{"Authorization", "Bearer " + token}, {"Accept", "application/vnd.pgrst.object+json"}});
    EXPECT_EQ(single->status, 406);
}

TEST_P(AccountService, ChecksRunReports) {
    const std::string token = signed_up("jo@example.com")["access_token"];
    const json good = {{"run_id", "r1"},
                       {"kind", "ask"},
                       {"outcome", "finished"},
                       {"seconds", 3},
                       {"calls", 1},
                       {"left_app", true},
                       {"app_build", "2026-12-07 17:54 UTC"}};
    EXPECT_EQ(send("POST", "/functions/v1/report-run", good, token).status, 200);
    // Each entry spoils one member of a report that was just accepted: an unknown outcome, a
    // negative count, a number sent as text, a number in place of a boolean and an id of 65
    // characters.
    for (const auto& [member, value] : std::vector<std::pair<std::string, json>>{
             {"outcome", "done"}, {"calls", -1}, {"seconds", "3"}, {"left_app", 1}, {"run_id", std::string(65, 'r')}}) {
        json body = good;
        body[member] = value;
        EXPECT_EQ(send("POST", "/functions/v1/report-run", body, token).status, 400) << member;
    }
    // The same valid report without a token, so it is the missing session that is refused.
    EXPECT_EQ(send("POST", "/functions/v1/report-run", good).status, 401);
}

TEST_P(AccountService, AnswersAFailingDatabaseTheSameWayEverywhereAndRecovers) {
    // Has to come before the triggers are created, since signing up writes to two of the tables
    // that are about to fail.
    const std::string token = signed_up("lu@example.com")["access_token"];
    const json sign_up_body = {{"email", "new@example.com"}, {"password", "a long password"}};
    // The writes of these routes fail from here on, inside their transactions,
    // as on a full disk.
    const std::vector<std::pair<std::string, std::string>> failing = {{"INSERT", "users"},
                                                                      {"INSERT", "sessions"},
                                                                      {"DELETE", "sessions"},
                                                                      {"INSERT", "factors"},
                                                                      {"INSERT", "run_reports"}};
    const bool sqlite = engine() == Engine::sqlite;
    service().database->use([&](Connection& connection) {
        // PostgreSQL triggers can only call a function, so one is created first. SQLite takes the
        // failing statement inside the trigger itself.
        if (!sqlite) {
            connection.exec(
                "CREATE FUNCTION failing() RETURNS trigger LANGUAGE plpgsql AS $$ BEGIN RAISE EXCEPTION 'disk full'; "
                "END $$");
        }
        for (std::size_t i = 0; i < failing.size(); ++i) {
            const auto& [operation, table] = failing[i];
            // The index makes the names unique, since sessions has two triggers, and lets the
            // clean-up below rebuild them.
            const std::string name = "failing_" + std::to_string(i);
            // A TEMP trigger in SQLite belongs to the connection that created it, so the service's
            // writes fail only when they go through this same connection. It fires for each
            // affected row, which means logout must really delete a session to fail; the
            // PostgreSQL one fires for each statement, even if no row matches.
            connection.exec(sqlite ? "CREATE TEMP TRIGGER " + name + " BEFORE " + operation + " ON " + table +
                                         " BEGIN SELECT RAISE(ABORT, 'disk full'); END"
                                   : "CREATE TRIGGER " + name + " BEFORE " + operation + " ON " + table +
                                         " FOR EACH STATEMENT EXECUTE FUNCTION failing()");
        }
    });
    const json failure = {{"error", "The service had a problem. Please try again."},
                          {"msg", "The service had a problem. Please try again."}};
    // One request for each trigger, in the same order: sign-up inserts a user, the password grant
    // inserts a session, logout deletes one, and the last two insert a factor and a run report.
    const struct {
        const char* method;
        const char* path;
        json body;
    } writes[] = {
        {"POST", "/auth/v1/signup", sign_up_body},
        {"POST", "/auth/v1/token?grant_type=password", {{"email", "lu@example.com"}, {"password", "a long password"}}},
        {"POST", "/auth/v1/logout", nullptr},
        {"POST", "/auth/v1/factors", {{"factor_type", "totp"}}},
        {"POST",
         "/functions/v1/report-run",
         {{"run_id", "r1"},
          {"kind", "ask"},
          {"outcome", "finished"},
          {"seconds", 3},
          {"calls", 1},
          {"left_app", true},
          {"app_build", "dev"}}},
    };
    for (const auto& write : writes) {
        const Reply reply = send(write.method, write.path, write.body, token);
        EXPECT_EQ(reply.status, 500) << write.path;
        // The whole body is compared, so the database's own message, "disk full", can't show up in
        // the reply.
        EXPECT_EQ(reply.body, failure) << write.path;
    }
    service().database->use([&](Connection& connection) {
        for (std::size_t i = 0; i < failing.size(); ++i) {
            // PostgreSQL needs the table's name to drop a trigger, while SQLite doesn't accept
            // one. The PostgreSQL function stays behind until the fixture drops the schema.
            connection.exec("DROP TRIGGER failing_" + std::to_string(i) + (sqlite ? "" : " ON " + failing[i].second));
        }
    });
    // The failed sign-up left no transaction open behind it.
    EXPECT_EQ(send("POST", "/auth/v1/signup", sign_up_body).status, 200);
    // The logout above failed, so its session was kept and the token from the start still works.
    EXPECT_EQ(send("GET", "/auth/v1/user", nullptr, token).status, 200);
}

TEST_P(AccountService, KeepsItsFilesPrivateAndItsSessionsAcrossRestarts) {
    const json session = signed_up("kay@example.com");
    for (const char* name : {"service.key", "account.db"}) {
        struct stat facts {};
        // A failed stat means the file is absent, which is the expected result on PostgreSQL.
        const bool exists = ::stat((data_folder() / "service" / name).c_str(), &facts) == 0;
        // On a shared database the key is configured and no file is made.
        ASSERT_EQ(exists, engine() == Engine::sqlite) << name;
        if (exists) {
            // The mask drops the file type bits, leaving the permissions: read and write for the
            // owner, nothing for others.
            EXPECT_EQ(facts.st_mode & 0777, 0600u) << name;
        }
    }
    // Restarts the service on the same data folder and schema, which live until the test ends. The
    // old access token is accepted afterwards, so the signing key and the session both outlast the
    // process state.
    stop();
    start();
    EXPECT_EQ(send("GET", "/auth/v1/user", nullptr, session["access_token"]).body["email"], "kay@example.com");
    // service() is called anew here because the restart replaced the object it refers to.
    EXPECT_EQ(service().database->schema_version(), newest_schema_version(engine()));
}

}  // namespace
}  // namespace kestrium::account::testing
