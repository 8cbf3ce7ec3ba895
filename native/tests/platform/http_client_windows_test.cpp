// The shared HTTP client over the Windows build of curl (Schannel), against a
// plain HTTP server on the loopback address (native/tests/windows/
// http_server.py). TLS certificate checks cannot be shown under Wine, whose
// Schannel accepts a self-signed certificate: docs/windows.md.
#include <gtest/gtest.h>

#include <cstdlib>
#include <string>
#include <vector>

#include "foundation/http_client.h"

namespace kestrium::platform {
namespace {

using Outcome = HttpResponse::Outcome;

std::string origin() {
    const char* value = std::getenv("KESTRIUM_TEST_HTTP_ORIGIN");
    return value ? value : "";
}

class HttpClientWindows : public ::testing::Test {
protected:
    void SetUp() override {
        if (origin().empty()) GTEST_SKIP() << "run through http_server.py";
    }
    std::unique_ptr<HttpClient> client = make_system_http_client();
};

TEST_F(HttpClientWindows, GetsPostsAndNeverFollowsARedirect) {
    struct Case {
        const char* method;
        const char* path;
        const char* body;
        long status;
        std::string answer;
    };
    const std::vector<Case> cases = {
        {"GET", "/hello", "", 200, "Grüße, 合同\n"},
        {"POST", "/echo", R"({"text":"é"})", 201, R"({"text":"é"})"},
        {"GET", "/moved", "", 302, ""},
        {"GET", "/missing", "", 404, R"({"detail":"Not found."})"},
    };
    for (const auto& c : cases) {
        HttpRequest request;
        request.method = c.method;
        request.url = origin() + c.path;
        request.body = c.body;
        request.headers = {{"Content-Type", "application/json"}};
        const auto response = client->send(request);
        EXPECT_EQ(response.outcome, Outcome::completed) << c.path;
        EXPECT_EQ(response.status, c.status) << c.path;
        EXPECT_EQ(response.body, c.answer) << c.path;
    }
}

TEST_F(HttpClientWindows, SendsHeadersAndStreamsPieceByPiece) {
    HttpRequest request;
    request.url = origin() + "/headers";
    request.headers = {{"Authorization", "Bearer kt_test"}};
    EXPECT_EQ(client->send(request).body, "Bearer kt_test");

    request.url = origin() + "/stream";
    std::string streamed;
    long status = 0;
    ResponseHandlers handlers;
    handlers.on_status = [&](long s) {
        status = s;
        return true;
    };
    handlers.on_body = [&](std::string_view piece) {
        streamed.append(piece);
        return true;
    };
    const auto response = client->send(request, &handlers);
    EXPECT_EQ(response.outcome, Outcome::completed);
    EXPECT_EQ(status, 200);
    EXPECT_EQ(streamed, "data: 0\n\ndata: 1\n\ndata: 2\n\ndata: 3\n\ndata: 4\n\n");
    EXPECT_TRUE(response.body.empty());
}

TEST_F(HttpClientWindows, NoServerIsUnreachable) {
    HttpRequest request;
    request.url = "http://127.0.0.1:9/";
    request.timeout = std::chrono::seconds(5);
    EXPECT_EQ(client->send(request).outcome, Outcome::unreachable);
}

}  // namespace
}  // namespace kestrium::platform
