#pragma once

#include <gtest/gtest.h>
#include <httplib.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <memory>
#include <regex>
#include <string>
#include <thread>

#include "account_server.h"
#include "crypto.h"
#include "foundation/json.h"
#include "mailer.h"
#include "support/temp_dir.h"

namespace kestrium::account::testing {

inline const std::string publishable_key = "kt_publishable_test_0123456789abcdefghijklmno";
inline const std::string app_origin = "kestrium://localhost";
// What every instance of a test on PostgreSQL signs with.
inline const std::string shared_signing_key = "5ca1ab1e" + std::string(56, '7');

// The throw-away PostgreSQL server scripts/with-postgres starts, as a URL;
// empty when the tests run without one.
inline std::string test_postgresql_url() {
    const char* url = std::getenv("KESTRIUM_TEST_POSTGRES_URL");
    return url ? url : "";
}

// A schema of its own in the test server, so tests share the server but
// never each other's rows; dropped with everything in it at the end.
class TestSchema {
public:
    TestSchema() : name_("t_" + hex(random_bytes(8))) {
        admin_ = open_postgresql_connection(test_postgresql_url());
        admin_->exec("CREATE SCHEMA " + name_);
    }
    ~TestSchema() {
        try {
            admin_->exec("DROP SCHEMA " + name_ + " CASCADE");
        } catch (const DatabaseError&) {
        }
    }
    TestSchema(const TestSchema&) = delete;
    TestSchema& operator=(const TestSchema&) = delete;

    // The server's URL with this schema first on the search path.
    std::string url() const {
        const std::string base = test_postgresql_url();
        return base + (base.find('?') == std::string::npos ? "?" : "&") + "options=-csearch_path%3D" + name_;
    }

private:
    std::string name_;
    std::unique_ptr<Connection> admin_;
};

// A running service on a free loopback port with its own data folder and an
// outbox for mail, plus a client that sends the publishable key.
class ServiceFixture : public ::testing::Test {
protected:
    void SetUp() override {
        if (engine() == Engine::postgresql) {
            if (test_postgresql_url().empty()) {
                GTEST_SKIP() << "KESTRIUM_TEST_POSTGRES_URL is not set: run under scripts/with-postgres";
            }
            schema_ = std::make_unique<TestSchema>();
        }
        start();
    }
    void TearDown() override {
        stop();
        schema_.reset();
    }

    virtual void configure(ServiceConfig&) {}
    // The store the service runs on; OnBothStores runs a suite on each.
    virtual Engine engine() const { return Engine::sqlite; }

    // The settings of one instance: on PostgreSQL, every instance of a test
    // shares the schema and the signing key, and has its own data folder
    // (for its outbox) only.
    ServiceConfig instance_config(const std::string& folder) const {
        ServiceConfig config;
        config.port = 0;
        config.data_folder = data_.path() / folder;
        config.publishable_key = publishable_key;
        config.allowed_origins = {app_origin};
        config.worker_threads = 32;
        if (schema_) {
            config.database_url = schema_->url();
            config.database_connections = 8;
            config.signing_key = shared_signing_key;
        }
        return config;
    }

    void start() {
        ServiceConfig config = instance_config("service");
        configure(config);
        service_ = open_service(config, make_outbox_mailer(config.data_folder / "outbox"));
        server_ = std::make_unique<AccountServer>(*service_);
        ASSERT_TRUE(server_->bind());
        thread_ = std::thread([this] { server_->listen(); });
        while (!server_->is_running()) std::this_thread::sleep_for(std::chrono::milliseconds(1));
        client_ = std::make_unique<httplib::Client>("127.0.0.1", server_->port());
        client_->set_default_headers({{"apikey", publishable_key}});
        client_->set_read_timeout(30);
    }

    void stop() {
        if (!server_) return;
        server_->stop();
        thread_.join();
        client_.reset();
        server_.reset();
        service_.reset();
    }

    struct Reply {
        int status = 0;
        json body;
        httplib::Headers headers;
    };

    Reply send(const std::string& method, const std::string& path, const json& body = nullptr,
               const std::string& token = "") {
        return send_to(*client_, method, path, body, token);
    }

    static Reply send_to(httplib::Client& client, const std::string& method, const std::string& path,
                         const json& body = nullptr, const std::string& token = "") {
        httplib::Headers headers;
        if (!token.empty()) headers.emplace("Authorization", "Bearer " + token);
        httplib::Result result = method == "GET"      ? client.Get(path, headers)
                                 : method == "PUT"    ? client.Put(path, headers, body.dump(), "application/json")
                                 : method == "DELETE" ? client.Delete(path, headers)
                                                      : client.Post(path, headers, body.dump(), "application/json");
        if (!result) return {};
        return {result->status, json::parse(result->body, nullptr, false), result->headers};
    }

    // The newest 6-digit code mailed to email (by this instance, or by the
    // instance whose data folder is given).
    std::string latest_code(const std::string& email) { return latest_code(email, service_->config.data_folder); }
    std::string latest_code(const std::string& email, const std::filesystem::path& folder) {
        std::string code;
        std::vector<std::filesystem::path> files;
        for (const auto& entry : std::filesystem::directory_iterator(folder / "outbox")) {
            files.push_back(entry.path());
        }
        std::sort(files.begin(), files.end(), [](const auto& a, const auto& b) {
            return std::stoll(a.filename().string()) < std::stoll(b.filename().string()) ||
                   (std::stoll(a.filename().string()) == std::stoll(b.filename().string()) && a < b);
        });
        static const std::regex pattern(R"(6-digit code is (\d{6}))");
        for (const auto& file : files) {
            std::ifstream in(file);
            const std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
            std::smatch match;
            if (text.find("\r\nTo: " + email + "\r\n") != std::string::npos &&
                std::regex_search(text, match, pattern)) {
                code = match[1];
            }
        }
        return code;
    }

    std::size_t mail_count() {
        const auto outbox = service_->config.data_folder / "outbox";
        if (!std::filesystem::exists(outbox)) return 0;
        return static_cast<std::size_t>(std::distance(std::filesystem::directory_iterator(outbox), {}));
    }

    // Signs up, confirms with the mailed code, and returns the session.
    json signed_up(const std::string& email, const std::string& password = "a long password") {
        const Reply up = send("POST", "/auth/v1/signup", {{"email", email}, {"password", password}});
        EXPECT_EQ(up.status, 200);
        const Reply verified =
            send("POST", "/auth/v1/verify", {{"email", email}, {"token", latest_code(email)}, {"type", "email"}});
        EXPECT_EQ(verified.status, 200);
        return verified.body;
    }

    Reply sign_in(const std::string& email, const std::string& password = "a long password") {
        return send("POST", "/auth/v1/token?grant_type=password", {{"email", email}, {"password", password}});
    }

    Service& service() { return *service_; }
    httplib::Client& client() { return *client_; }
    int port() const { return server_->port(); }
    const std::filesystem::path& data_folder() const { return data_.path(); }

private:
    kestrium::testing::TempDir data_;
    std::unique_ptr<TestSchema> schema_;
    std::unique_ptr<Service> service_;
    std::unique_ptr<AccountServer> server_;
    std::thread thread_;
    std::unique_ptr<httplib::Client> client_;
};

// Runs a fixture's tests once on each store.
template <class Fixture>
class OnBothStores : public Fixture, public ::testing::WithParamInterface<Engine> {
protected:
    Engine engine() const override { return this->GetParam(); }
};

inline std::string store_name(const ::testing::TestParamInfo<Engine>& info) {
    return info.param == Engine::sqlite ? "SQLite" : "PostgreSQL";
}

#define KESTRIUM_ON_BOTH_STORES(Suite)                                                             \
    INSTANTIATE_TEST_SUITE_P(Stores, Suite, ::testing::Values(Engine::sqlite, Engine::postgresql), \
                             ::kestrium::account::testing::store_name)

}  // namespace kestrium::account::testing
