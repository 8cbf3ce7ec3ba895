/*
 * Keeps a CourtListener API token in the secure store and sends requests to that service with the
 * token attached. Setting a token cleans and checks its text before storing it, and validation
 * tries the stored token against the service. GET and POST calls both pass through relay, which
 * checks the address, reads the token and then sends. The caller gets back the status and body but
 * not the token.
 */
#include "research/courtlistener.h"

#include <algorithm>

#include "foundation/utf8.h"

namespace kestrium {
namespace {

constexpr const char* kTokenKey = "kt.courtlistener.token";
constexpr const char* kNoToken = "No CourtListener token is stored.";

Result<std::string> stored_token(const SecureStore& store) {
    auto token = store.read(kTokenKey);
    if (!token) return token.failure();
    // A store that cannot be read and a store without a token are separate failures, so the caller
    // can tell them apart.
    if (!*token) return fail(kNoToken);
    return std::move(**token);
}

// Used by both relay and validation, so the header form and the 30 second limit are set in one
// place.
platform::HttpRequest request_with_token(const std::string& url, const std::string& token) {
    platform::HttpRequest request;
    request.url = url;
    request.headers = {{"Authorization", "Token " + token}};
    request.timeout = std::chrono::seconds(30);
    return request;
}

// Only CourtListener's own addresses: its origin, then one "/" and a path
// (a second "/" would make the rest a host for some readers).
bool permitted(const std::string& url, const RelayEndpoints& endpoints) {
    // With O as the origin, "O/" and "O/a" pass, while "O//a" and "O.other/a" do not. The slash in
    // the prefix is what stops a longer host name that begins with the origin.
    const std::string prefix = endpoints.courtlistener_origin + "/";
    return url.size() >= prefix.size() && url.starts_with(prefix) &&
           (url.size() == prefix.size() || url[prefix.size()] != '/');
}

Result<json> relay(platform::HttpRequest request, const std::string& url, SecureStore& store, RelayEndpoints& endpoints,
                   platform::HttpClient& http) {
    // Comes first, so the token is not even read from the store for an address that is refused.
    if (!permitted(url, endpoints)) return fail("Only " + endpoints.courtlistener_domain + " requests are permitted.");
    const auto token = stored_token(store);
    if (!token) return token.failure();
    // Starts from a fresh request and takes over only the caller's method, body and headers. A URL
    // or timeout set in the caller's request has no effect.
    platform::HttpRequest with_token = request_with_token(url, *token);
    with_token.method = request.method;
    with_token.body = std::move(request.body);
    for (auto& header : request.headers) with_token.headers.push_back(std::move(header));
    const auto response = http.send(with_token);
    if (response.outcome == platform::HttpResponse::Outcome::not_started)
        return fail("Could not start the network client.");
    if (response.outcome != platform::HttpResponse::Outcome::completed) return fail("Could not reach CourtListener.");
    json result;
    // An HTTP error such as 404 is still a completed exchange, so it is returned as a result for
    // the caller to judge. Only transport problems become failures.
    result["status"] = response.status;
    result["body"] = utf8::replace_invalid(response.body);
    return result;
}

}  // namespace

Result<json> set_courtlistener_token(const std::string& token_text, SecureStore& store) {
    std::string token(utf8::trim_white_space(utf8::replace_invalid(token_text)));
    // Accepts a token copied together with its header prefix: the six characters of "Token " are
    // cut, and the second trim removes any further spaces.
    if (token.starts_with("Token ") || token.starts_with("token ")) {
        token = std::string(utf8::trim_white_space(std::string_view(token).substr(6)));
    }
    const bool alphanumeric = std::all_of(token.begin(), token.end(), [](char c) {
        return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9');
    });
    // all_of is true for an empty string, so the length test is what refuses it. Allowing only
    // letters and digits also keeps line breaks out of the Authorization header built later.
    if (token.size() < 20 || token.size() > 200 || !alphanumeric) {
        return fail("That doesn't look like a CourtListener token. Copy the long code from your token page.");
    }
    if (auto stored = store.write(kTokenKey, token); !stored) return stored.failure();
    return json(nullptr);
}

Result<json> clear_courtlistener_token(SecureStore& store) {
    if (auto removed = store.remove(kTokenKey); !removed) return removed.failure();
    return json(nullptr);
}

Result<json> get_courtlistener_status(SecureStore& store) {
    const auto token = store.read(kTokenKey);
    // A store that fails to read is reported as having no token, not as an error.
    return json{{"has_token", token.ok() && token->has_value()}};
}

Result<json> get_courtlistener_origin(RelayEndpoints& endpoints) { return json(endpoints.courtlistener_origin); }

Result<json> validate_courtlistener_token(SecureStore& store, RelayEndpoints& endpoints, platform::HttpClient& http) {
    const auto token = stored_token(store);
    if (!token) return token.failure();
    // Asks for a single entry, since only the status matters. The address is built from the
    // configured origin here, so it does not need the check in relay.
    const auto response =
        http.send(request_with_token(endpoints.courtlistener_origin + "/api/rest/v4/courts/?page_size=1", *token));
    if (response.outcome == platform::HttpResponse::Outcome::not_started)
        return fail("Could not start the network client.");
    // From here on a bad outcome is a normal result with "ok" false and a message to show. Only a
    // missing token or a client that cannot start is returned as a failure.
    json result;
    if (response.outcome != platform::HttpResponse::Outcome::completed) {
        result["ok"] = false;
        result["message"] = "Couldn't reach CourtListener. Check your connection and try again.";
    } else if (response.status >= 200 && response.status <= 299) {
        result["ok"] = true;
        // 401 and 403 are blamed on the token. Other statuses outside 200 to 299, such as 429 or
        // 500, say nothing certain about it, so the number is shown instead.
        result["message"] = "Connected.";
    } else if (response.status == 401 || response.status == 403) {
        result["ok"] = false;
        result["message"] = "CourtListener didn't accept that token. Copy it again from your token page.";
    } else {
        result["ok"] = false;
        result["message"] =
            "CourtListener answered with status " + std::to_string(response.status) + ". Try again in a moment.";
    }
    return result;
}

Result<json> courtlistener_get(const std::string& url, SecureStore& store, RelayEndpoints& endpoints,
                               platform::HttpClient& http) {
    // The default request adds no body or headers of its own, and its method is left at the
    // HttpRequest default.
    return relay(platform::HttpRequest{}, url, store, endpoints, http);
}

Result<json> courtlistener_post(const std::string& url, const std::string& body, SecureStore& store,
                                RelayEndpoints& endpoints, platform::HttpClient& http) {
    platform::HttpRequest request;
    request.method = "POST";
    // Sent unchanged, so the caller must already have form-encoded it to match the content type
    // declared below.
    request.body = body;
    request.headers = {{"Content-Type", "application/x-www-form-urlencoded"}};
    return relay(std::move(request), url, store, endpoints, http);
}

}  // namespace kestrium
