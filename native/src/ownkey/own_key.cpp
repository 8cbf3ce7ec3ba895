/*
 * Keeps one provider key in the secure store and makes requests with it. Setting a key checks the
 * text and writes key and provider as two entries; the status, check and completion calls read
 * them back through one loader, which first moves over a key left in the older entry. Completions
 * and the Vercel check shape their JSON with the same builder, and refused answers become user
 * text in one function. A completion sends events to the channel as the answer arrives, and stops
 * when its request id turns up in the shared set that the cancel call fills.
 */
#include "ownkey/own_key.h"

#include <nlohmann/json.hpp>

#include "foundation/utf8.h"

namespace kestrium {
namespace {

constexpr const char* kSecretKey = "kt.ownkey.secret";
constexpr const char* kProviderKey = "kt.ownkey.provider";
constexpr const char* kLegacyKey = "kt.ownkey.do";
constexpr const char* kChooseProvider = "Choose DigitalOcean or Vercel.";
constexpr const char* kCannotPrepare = "Could not prepare the request.";
constexpr const char* kNoClient = "Could not start the network client.";

// These names are written to the store and reported in the status, and provider_named reads them
// back, so the two functions must change together.
const char* wire_name(Provider provider) { return provider == Provider::vercel ? "vercel" : "digitalocean"; }
const char* display_name(Provider provider) { return provider == Provider::vercel ? "Vercel" : "DigitalOcean"; }

std::optional<Provider> provider_named(const std::string& name) {
    if (name == "vercel") return Provider::vercel;
    if (name == "digitalocean") return Provider::digitalocean;
    return std::nullopt;
}

const std::string& origin_of(const RelayEndpoints& endpoints, Provider provider) {
    return provider == Provider::vercel ? endpoints.vercel_origin : endpoints.digitalocean_origin;
}

// Changes only the bytes A to Z, so multi-byte UTF-8 sequences pass through intact and the locale
// has no effect.
std::string ascii_lower(std::string text) {
    for (auto& c : text) {
        if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
    }
    return text;
}

struct StoredKey {
    std::string key;
    Provider provider = Provider::digitalocean;
};

// An earlier version kept a DigitalOcean key under its own entry: it moves
// to the current entries unless a current key exists.
void migrate_legacy_key(const SecureStore& store) {
    auto legacy = store.read(kLegacyKey);
    // A failed read and an absent entry both end here, leaving the store untouched.
    if (!legacy || !*legacy) return;
    auto current = store.read(kSecretKey);
    if (current && !*current) {
        store.write(kSecretKey, **legacy).ok();
        store.write(kProviderKey, "digitalocean").ok();
    }
    store.remove(kLegacyKey).ok();
}

Result<StoredKey> load_key(const SecureStore& store) {
    migrate_legacy_key(store);
    auto key = store.read(kSecretKey);
    if (!key) return key.failure();
    // The read worked but no key is stored. This is kept apart from a store that can't be read,
    // whose own failure is passed on above.
    if (!*key) return fail("own_key_plan");
    auto provider = store.read(kProviderKey);
    if (!provider) return provider.failure();
    StoredKey stored{std::move(**key), Provider::digitalocean};
    // A key without a provider entry counts as DigitalOcean, but an entry with an unknown name is
    // refused rather than falling back.
    if (*provider) {
        const auto named = provider_named(**provider);
        if (!named) return fail(kChooseProvider);
        stored.provider = *named;
    }
    return stored;
}

// Bad bytes are replaced first, so the trimming works on valid UTF-8.
std::string trim(const std::string& text) { return std::string(utf8::trim_white_space(utf8::replace_invalid(text))); }

// utf8::next moves i past the code point it returns, so this walks by character and also catches
// non-ASCII blanks and the controls 0x80 to 0x9F. The key ends up in a header line, where a line
// break would end the header early.
bool has_space_or_control(const std::string& key) {
    std::size_t i = 0;
    while (i < key.size()) {
        const char32_t c = utf8::next(key, i);
        if (utf8::is_white_space(c) || c < 0x20 || (c >= 0x7F && c <= 0x9F)) return true;
    }
    return false;
}

std::vector<std::pair<std::string, std::string>> auth_headers(const std::string& key, bool json_body) {
    std::vector<std::pair<std::string, std::string>> headers = {{"Authorization", "Bearer " + key}};
    if (json_body) headers.emplace_back("Content-Type", "application/json");
    return headers;
}

// Erasing doubles as the test: the first handler to see a cancel uses it up. If with() yields no
// value, the request counts as not cancelled.
bool take_cancel(Cancels& cancels, const std::string& request_id) {
    return cancels.ids.with([&](std::set<std::string>& ids) { return ids.erase(request_id) > 0; }).value_or(false);
}

// The body is empty for a successful answer and holds the user-facing text for a refused one.
json status_message(long status, const std::string& body) {
    json message;
    message["t"] = "status";
    message["status"] = status;
    message["body"] = body;
    return message;
}

json data_message(std::string text) {
    json message;
    message["t"] = "data";
    message["d"] = std::move(text);
    return message;
}

json end_message() { return json{{"t", "end"}}; }

}  // namespace

Result<std::string> prepare_completion_body(const std::string& body, Provider provider) {
    // A std::map-backed object writes its members in byte order of names.
    nlohmann::json request = nlohmann::json::parse(body, nullptr, false);
    // With exceptions switched off, text that doesn't parse gives a discarded value, which is no
    // object, so bad JSON fails here together with a bare array or string.
    if (!request.is_object()) return fail(kCannotPrepare);
    auto model = request.find("model");
    if (model == request.end() || !model->is_string() || model->get_ref<const std::string&>().empty()) {
        return fail(kCannotPrepare);
    }
    // Matches anywhere in the name and in any ASCII case, so "x/Fable-1" is refused too.
    if (ascii_lower(model->get<std::string>()).find("fable") != std::string::npos)
        return fail("That model isn't available.");
    auto max_tokens = request.find("max_tokens");
    // The parser stores non-negative integers as unsigned, so the sign test concerns only the
    // signed kind: 0 and 1 pass, -1 and 1.5 fail.
    if (max_tokens == request.end() || !max_tokens->is_number_integer() ||
        (!max_tokens->is_number_unsigned() && max_tokens->get<std::int64_t>() < 0)) {
        return fail(kCannotPrepare);
    }
    // A routing hint for our own proxy's upstream; a provider has no use for it.
    request.erase("affinity_id");
    // Overwrites whatever the page sent.
    request["stream"] = true;
    request["stream_options"] = nlohmann::json{{"include_usage", true}};
    if (provider == Provider::vercel) {
        // operator[] adds a null member where none exists, so a providerOptions or gateway that is
        // missing or of the wrong type becomes an empty object. The other members of an existing
        // object are kept.
        auto& options = request["providerOptions"];
        if (!options.is_object()) options = nlohmann::json::object();
        auto& gateway = options["gateway"];
        if (!gateway.is_object()) gateway = nlohmann::json::object();
        gateway["zeroDataRetention"] = true;
        gateway.erase("byok");
    }
    return request.dump(-1, ' ', false, nlohmann::json::error_handler_t::replace);
}

std::string provider_error_message(Provider provider, long status, const std::string& body) {
    const std::string lower = ascii_lower(body);
    // The Vercel texts are looked for before the status because they are more specific: a 403
    // whose body contains "ZDRUnauthorized" gives the retention message, not the one about a
    // rejected key. The body is lowercased, so the search strings must be lowercase as well.
    if (provider == Provider::vercel) {
        if (lower.find("zdrunauthorized") != std::string::npos ||
            lower.find("zero data retention") != std::string::npos) {
            return "Your Vercel plan can't guarantee zero data retention, so Kestrium won't send your documents with "
                   "this "
                   "key. Vercel includes it on their Pro plan: upgrade your team to Pro, then try again. Nothing was "
                   "sent.";
        }
        if (lower.find("no_providers_available") != std::string::npos) {
            return "No zero-retention service can run that request on Vercel right now, so nothing was sent. Try again "
                   "in a few minutes.";
        }
    }
    const std::string name = display_name(provider);
    switch (status) {
        case 401:
        case 403:
            return name + " didn't accept your key. Check it under Account \u2192 Your AI account. Nothing was sent.";
        case 402:
            return "Your " + name + " account is out of credit. Add credit there, then try again. Nothing was sent.";
        case 404:
            return "Your " + name +
                   " key can't use the model this needs. Allow all models for the key, then try again.";
        case 429:
            return name + " is busy or your key reached its limit. Wait a minute and try again.";
        default:
            return name + " answered with status " + std::to_string(status) + ". Please try again.";
    }
}

Result<json> set_own_key(const std::string& provider_text, const std::string& key_text, SecureStore& store,
                         RelayEndpoints& endpoints) {
    const auto provider = provider_named(provider_text);
    if (!provider) return fail(kChooseProvider);
    std::string key = trim(key_text);
    // A key copied along with its header prefix is accepted: seven characters are dropped, and the
    // rest is trimmed again because more blanks may follow.
    if (key.starts_with("Bearer ") || key.starts_with("bearer ")) key = trim(key.substr(7));
    if (key.empty()) return fail("Paste your key first.");
    // The length is counted in bytes after trimming, and 20 and 400 themselves pass.
    if (key.size() < 20 || key.size() > 400 || has_space_or_control(key)) {
        return fail(std::string("That doesn't look like a ") + display_name(*provider) +
                    " key. Copy the whole key again \u2014 it's one long line with no spaces.");
    }
    // Each string starts with the empty string, so an empty prefix has to switch the check off.
    // Only the other provider's prefix is tested; a key that lacks its own provider's prefix is
    // still accepted.
    const auto starts = [&](const std::string& prefix) { return !prefix.empty() && key.starts_with(prefix); };
    if (*provider == Provider::vercel && starts(endpoints.digitalocean_key_prefix)) {
        return fail("That looks like a DigitalOcean key. Go back and choose DigitalOcean, or paste your Vercel key.");
    }
    if (*provider == Provider::digitalocean && starts(endpoints.vercel_key_prefix)) {
        return fail("That looks like a Vercel key. Go back and choose Vercel, or paste your DigitalOcean key.");
    }
    if (auto stored = store.write(kSecretKey, key); !stored) return stored.failure();
    if (auto stored = store.write(kProviderKey, wire_name(*provider)); !stored) return stored.failure();
    store.remove(kLegacyKey).ok();
    return json(nullptr);
}

Result<json> clear_own_key(SecureStore& store) {
    // Only this removal decides the outcome, since load_key stops at a missing key before it looks
    // at the provider entry.
    if (auto removed = store.remove(kSecretKey); !removed) return removed.failure();
    store.remove(kProviderKey).ok();
    // The older entry has to go too: with no current key left, the next load would copy it back.
    store.remove(kLegacyKey).ok();
    return json(nullptr);
}

Result<json> get_own_key_status(SecureStore& store) {
    // A load failure isn't passed on: a missing key, an unreadable store and an unknown provider
    // name all give has_key false and a null provider. Loading can also write to the store,
    // through the migration.
    const auto loaded = load_key(store);
    json status;
    status["provider"] = loaded ? json(wire_name(loaded->provider)) : json(nullptr);
    status["has_key"] = loaded.ok();
    return status;
}

Result<json> check_own_key(SecureStore& store, RelayEndpoints& endpoints, platform::HttpClient& http) {
    const auto loaded = load_key(store);
    if (!loaded) return loaded.failure();
    const Provider provider = loaded->provider;
    platform::HttpRequest request;
    request.timeout = std::chrono::seconds(30);
    // DigitalOcean is tested by listing models. Vercel gets a one-token completion instead,
    // because that request carries the zero data retention demand and so shows whether the account
    // can meet it.
    if (provider == Provider::digitalocean) {
        request.url = origin_of(endpoints, provider) + "/v1/models";
        request.headers = auth_headers(loaded->key, false);
    } else {
        const auto body = prepare_completion_body(
            R"({"model":"anthropic/claude-haiku-5.5","max_tokens":1,"messages":[{"role":"user","content":"OK"}]})",
            provider);
        request.method = "POST";
        request.url = origin_of(endpoints, provider) + "/v1/chat/completions";
        request.headers = auth_headers(loaded->key, true);
        // The fixed body above passes each test in prepare_completion_body, so the result is used
        // without a check.
        request.body = *body;
    }
    const auto response = http.send(request);
    json result;
    switch (response.outcome) {
        case platform::HttpResponse::Outcome::not_started:
            return fail(kNoClient);
        // Not reaching the provider is a finding of the check, returned as ok false with a
        // message; a client that couldn't start is a failure of the call.
        case platform::HttpResponse::Outcome::unreachable:
        case platform::HttpResponse::Outcome::stopped:
            result["ok"] = false;
            result["message"] =
                std::string("Couldn't reach ") + display_name(provider) + ". Check your connection and try again.";
            return result;
        case platform::HttpResponse::Outcome::completed:
            break;
    }
    const bool ok = response.status >= 200 && response.status <= 299;
    result["ok"] = ok;
    result["message"] =
        ok ? (provider == Provider::vercel ? "Connected to your Vercel account, with zero data retention confirmed."
                                           : "Connected to your DigitalOcean account.")
           : provider_error_message(provider, response.status, utf8::replace_invalid(response.body));
    return result;
}

Result<json> own_key_complete(const std::string& request_id, const std::string& body, const Channel& on_event,
                              SecureStore& store, RelayEndpoints& endpoints, platform::HttpClient& http,
                              Cancels& cancels) {
    const auto loaded = load_key(store);
    if (!loaded) return loaded.failure();
    const auto prepared = prepare_completion_body(body, loaded->provider);
    if (!prepared) return prepared.failure();

    platform::HttpRequest request;
    request.method = "POST";
    request.url = origin_of(endpoints, loaded->provider) + "/v1/chat/completions";
    request.headers = auth_headers(loaded->key, true);
    request.body = *prepared;
    request.timeout = std::chrono::seconds(600);

    // Stays 0 until on_status runs, which is how the code after send tells no answer at all from a
    // refused one. The handlers hold references to these locals, so they may run only while send
    // does.
    long status = 0;
    bool success = false;
    std::string pending;     // bytes not yet sent: an unfinished UTF-8 sequence, or all after a bad byte
    std::string error_body;  // a non-2xx answer is read whole
    platform::ResponseHandlers handlers;
    handlers.on_status = [&](long code) {
        status = code;
        success = code >= 200 && code <= 299;
        // Nothing is sent yet for a refused answer: its text depends on the body, which is still
        // to come. Returning true lets the transfer go on, false stops it.
        if (!success) return true;
        on_event.send(status_message(code, ""));
        return !take_cancel(cancels, request_id);
    };
    handlers.on_body = [&](std::string_view piece) {
        if (!success) {
            error_body.append(piece);
            return true;
        }
        pending.append(piece);
        // A piece can end in the middle of a character. With "é" (C3 A9) split after C3, that byte
        // waits in pending and goes out once A9 arrives, so no event carries half a character.
        const std::size_t ready = utf8::valid_prefix_length(pending);
        if (ready > 0) {
            on_event.send(data_message(pending.substr(0, ready)));
            pending.erase(0, ready);
        }
        return !take_cancel(cancels, request_id);
    };
    const auto response = http.send(request, &handlers);
    if (response.outcome == platform::HttpResponse::Outcome::not_started) return fail(kNoClient);
    if (status == 0) return fail("Could not reach the service. Please check your connection.");
    if (success) {
        // Ended, broke off, or was cancelled: whatever is held goes out, and
        // the page's stream parser judges whether the answer is complete.
        if (!pending.empty()) on_event.send(data_message(utf8::replace_invalid(pending)));
    } else {
        // A refusal by the provider reaches the page as a status event, while the call itself
        // still succeeds.
        on_event.send(status_message(
            status, provider_error_message(loaded->provider, status, utf8::replace_invalid(error_body))));
    }
    // Follows a finished, broken, cancelled or refused answer alike; the failure returns above
    // skip it.
    on_event.send(end_message());
    return json(nullptr);
}

// Only records the id. The running completion notices it at the next status or body piece of a
// successful answer.
Result<json> own_key_cancel(const std::string& request_id, Cancels& cancels) {
    cancels.ids.with([&](std::set<std::string>& ids) { ids.insert(request_id); });
    return json(nullptr);
}

}  // namespace kestrium
