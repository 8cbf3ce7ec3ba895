#include "research/courtlistener.h"

#include <algorithm>
#include <string_view>

#include "app/build_config.h"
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

// The service's firewall has turned clients away by their user agent, so
// every request says which program (and which version) is asking.
std::string user_agent() { return std::string(build_config::product_name) + "/" + build_config::version; }

// A search page or a lookup of 250 citations is well under this; anything
// larger is not an answer the page could use.
constexpr std::size_t kMaxBody = std::size_t{16} << 20;
constexpr const char* kTooLarge = "CourtListener's answer was larger than 16 MB, so Kestrium stopped reading it.";

platform::HttpRequest request_with_token(const std::string& url, const std::string& token) {
    platform::HttpRequest request;
    request.url = url;
    request.headers = {{"Authorization", "Token " + token}, {"User-Agent", user_agent()}};
    request.timeout = std::chrono::seconds(30);
    request.max_body = kMaxBody;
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

// The token opens the whole account (alerts, tags, purchases), so the page
// may use it only for what the app does with it: searching opinions by GET
// and looking citations up by POST.
constexpr std::string_view kSearchPath = "/api/rest/v4/search/";
constexpr std::string_view kLookupPath = "/api/rest/v4/citation-lookup/";

bool used_by_the_app(const std::string& method, std::string_view path) {
    // The page's addresses come encoded; a raw space or control character
    // (a line break into the headers) is no address the app makes, whatever
    // the network library would do with it.
    if (std::ranges::any_of(path, [](char c) { return static_cast<unsigned char>(c) <= 0x20 || c == 0x7f; })) {
        return false;
    }
    if (method == "GET") {
        return path.starts_with(kSearchPath) && (path.size() == kSearchPath.size() || path[kSearchPath.size()] == '?');
    }
    return method == "POST" && path == kLookupPath;
}

Result<json> relay(platform::HttpRequest request, const std::string& url, SecureStore& store, RelayEndpoints& endpoints,
                   platform::HttpClient& http) {
    if (!permitted(url, endpoints)) return fail("Only " + endpoints.courtlistener_domain + " requests are permitted.");
    if (!used_by_the_app(request.method, std::string_view(url).substr(endpoints.courtlistener_origin.size()))) {
        return fail("Kestrium asks CourtListener only for case searches and citation checks.");
    }
    const auto token = stored_token(store);
    if (!token) return token.failure();
    platform::HttpRequest with_token = request_with_token(url, *token);
    with_token.method = request.method;
    with_token.body = std::move(request.body);
    for (auto& header : request.headers) with_token.headers.push_back(std::move(header));
    const auto response = http.send(with_token);
    if (response.outcome == platform::HttpResponse::Outcome::not_started)
        return fail("Could not start the network client.");
    if (response.too_large) return fail(kTooLarge);
    if (response.outcome != platform::HttpResponse::Outcome::completed) return fail("Could not reach CourtListener.");
    json result;
    result["status"] = response.status;
    result["body"] = utf8::replace_invalid(response.body);
    // How long the service asks us to wait, when it says (its throttles
    // other than the citation count's give it only here).
    if (auto retry_after = platform::header_value(response, "Retry-After")) {
        result["retry_after"] = utf8::replace_invalid(*retry_after);
    }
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
    const auto response =
        http.send(request_with_token(endpoints.courtlistener_origin + "/api/rest/v4/courts/?page_size=1", *token));
    if (response.outcome == platform::HttpResponse::Outcome::not_started)
        return fail("Could not start the network client.");
    json result;
    if (response.outcome != platform::HttpResponse::Outcome::completed) {
        result["ok"] = false;
        result["message"] = "Couldn't reach CourtListener. Check your connection and try again.";
    } else if ((response.status >= 200 && response.status <= 299) || response.status == 429) {
        // The service checks the token before its throttles, so a 429 means
        // the token was accepted and only today's requests ran out.
        result["ok"] = true;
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
