#include "ownkey/own_key.h"

#include <nlohmann/json.hpp>

#include "foundation/utf8.h"

namespace kestrium {
namespace {

constexpr const char* kSecretKey = "kt.ownkey.secret";
constexpr const char* kProviderKey = "kt.ownkey.provider";
constexpr const char* kLegacyKey = "kt.ownkey.do";
constexpr const char* kServerKey = "kt.ownkey.server.v1";
constexpr const char* kChooseProvider = "Choose DigitalOcean or Vercel.";
constexpr const char* kCannotPrepare = "Could not prepare the request.";
constexpr const char* kNoClient = "Could not start the network client.";

const char* wire_name(Provider provider) {
    switch (provider) {
        case Provider::vercel:
            return "vercel";
        case Provider::own_server:
            return "own_server";
        case Provider::digitalocean:
            break;
    }
    return "digitalocean";
}
const char* display_name(Provider provider) { return provider == Provider::vercel ? "Vercel" : "DigitalOcean"; }

// set_own_key names the two providers; the server has its own command.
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
    std::string key;  // may be empty for the user's own server
    Provider provider = Provider::digitalocean;
    ServerSettings server;  // for the own server only
    ServerAddress address;  // server.address, checked again on every load
};

constexpr const char* kConnectAgain = "Connect your model server again under Account \u2192 Your own key.";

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

// The own server's settings and address, checked as if typed anew: what the
// host stored is the only address a request goes to, and one that no longer
// passes the rules (an edited entry, an older rule) sends nothing.
Result<StoredKey> load_server(const SecureStore& store, std::optional<std::string> key, bool need_model) {
    auto text = store.read(kServerKey);
    if (!text) return text.failure();
    if (!*text) return fail("own_key_plan");
    auto settings = settings_from(**text);
    if (!settings) return fail(kConnectAgain);
    auto address = parse_server_address(settings->address);
    if (!address || address->base != settings->address) return fail(kConnectAgain);
    if (need_model && settings->model.empty()) return fail("own_key_plan");
    return StoredKey{key.value_or(""), Provider::own_server, std::move(*settings), std::move(*address)};
}

Result<StoredKey> load_key(const SecureStore& store, bool need_model = true) {
    migrate_legacy_key(store);
    auto key = store.read(kSecretKey);
    if (!key) return key.failure();
    auto provider = store.read(kProviderKey);
    if (!provider) return provider.failure();
    if (*provider && **provider == "own_server") return load_server(store, std::move(*key), need_model);
    if (!*key) return fail("own_key_plan");
    StoredKey stored{std::move(**key), Provider::digitalocean, {}, {}};
    if (*provider) {
        const auto named = provider_named(**provider);
        if (!named) return fail(kChooseProvider);
        stored.provider = *named;
    }
    return stored;
}

// Bad bytes are replaced first, so the trimming works on valid UTF-8.
std::string trim(const std::string& text) { return std::string(utf8::trim_white_space(utf8::replace_invalid(text))); }

// A key as people paste it: with spaces around it, or as the header value.
std::string cleaned_key(const std::string& text) {
    std::string key = trim(text);
    if (key.starts_with("Bearer ") || key.starts_with("bearer ")) key = trim(key.substr(7));
    return key;
}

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

// Every request to the own server goes to the stored address only, with its
// key when it has one; one on this computer stays on it.
platform::HttpRequest server_request(const StoredKey& loaded, const std::string& method, const std::string& path) {
    platform::HttpRequest request;
    request.method = method;
    request.url = loaded.address.base + path;
    request.this_computer_only = loaded.address.loopback;
    const bool json_body = method == "POST";
    if (!loaded.key.empty()) {
        request.headers = auth_headers(loaded.key, json_body);
    } else if (json_body) {
        request.headers = {{"Content-Type", "application/json"}};
    }
    return request;
}

}  // namespace

namespace {

// The checks and shaping every road shares; what differs per provider is
// done by the callers.
Result<nlohmann::json> checked_request(const std::string& body) {
    // A std::map-backed object writes its members in byte order of names.
    nlohmann::json request = nlohmann::json::parse(body, nullptr, false);
    if (!request.is_object()) return fail(kCannotPrepare);
    auto model = request.find("model");
    if (model == request.end() || !model->is_string() || model->get_ref<const std::string&>().empty()) {
        return fail(kCannotPrepare);
    }
    if (ascii_lower(model->get<std::string>()).find("fable") != std::string::npos)
        return fail("That model isn't available.");
    auto max_tokens = request.find("max_tokens");
    if (max_tokens == request.end() || !max_tokens->is_number_integer() ||
        (!max_tokens->is_number_unsigned() && max_tokens->get<std::int64_t>() < 0)) {
        return fail(kCannotPrepare);
    }
    // A routing hint for our own proxy's upstream; a provider has no use for it.
    request.erase("affinity_id");
    request["stream"] = true;
    request["stream_options"] = nlohmann::json{{"include_usage", true}};
    return request;
}

std::string compact(const nlohmann::json& request) {
    return request.dump(-1, ' ', false, nlohmann::json::error_handler_t::replace);
}

// Characters of the messages' text, as the page's estimate counts them.
std::int64_t message_chars(const nlohmann::json& request) {
    std::int64_t chars = 0;
    const auto messages = request.find("messages");
    if (messages == request.end() || !messages->is_array()) return 0;
    for (const auto& message : *messages) {
        if (message.is_object() && message.contains("content") && message["content"].is_string()) {
            chars += static_cast<std::int64_t>(message["content"].get_ref<const std::string&>().size());
        }
    }
    return chars;
}

}  // namespace

Result<std::string> prepare_completion_body(const std::string& body, Provider provider) {
    auto checked = checked_request(body);
    if (!checked) return checked.failure();
    nlohmann::json request = std::move(*checked);
    if (provider == Provider::vercel) {
        auto& options = request["providerOptions"];
        if (!options.is_object()) options = nlohmann::json::object();
        auto& gateway = options["gateway"];
        if (!gateway.is_object()) gateway = nlohmann::json::object();
        gateway["zeroDataRetention"] = true;
        gateway.erase("byok");
    }
    return compact(request);
}

Result<std::string> prepare_server_body(const std::string& body, const ServerSettings& server) {
    auto checked = checked_request(body);
    if (!checked) return checked.failure();
    nlohmann::json request = std::move(*checked);
    request["model"] = server.model;
    if (server.context) {
        // A server refuses a request whose prompt and answer limit together
        // pass the model's context (vLLM answers 400), so the limit leaves
        // room for the prompt, counted generously at three characters a token.
        const std::int64_t prompt = (message_chars(request) + 2) / 3;
        const std::int64_t room = std::max<std::int64_t>(1, *server.context - prompt);
        if (request["max_tokens"].get<std::uint64_t>() > static_cast<std::uint64_t>(room)) {
            request["max_tokens"] = room;
        }
    }
    return compact(request);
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
    const std::string key = cleaned_key(key_text);
    if (key.empty()) return fail("Paste your key first.");
    if (key.size() < 20 || key.size() > 400 || has_space_or_control(key)) {
        return fail(std::string("That doesn't look like a ") + display_name(*provider) +
                    " key. Copy the whole key again \u2014 it's one long line with no spaces.");
    }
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
    store.remove(kServerKey).ok();
    return json(nullptr);
}

Result<json> clear_own_key(SecureStore& store) {
    if (auto removed = store.remove(kSecretKey); !removed) return removed.failure();
    // The server's address routes requests without any key: it goes before
    // the provider, and its failure is reported like the key's.
    if (auto removed = store.remove(kServerKey); !removed) return removed.failure();
    store.remove(kProviderKey).ok();
    store.remove(kLegacyKey).ok();
    return json(nullptr);
}

Result<json> get_own_key_status(SecureStore& store) {
    const auto loaded = load_key(store);
    json status;
    status["provider"] = loaded ? json(wire_name(loaded->provider)) : json(nullptr);
    status["has_key"] = loaded.ok();
    if (loaded && loaded->provider == Provider::own_server) {
        // Not secret: the page names the server and the model, and tells a
        // server on this computer from one elsewhere.
        status["address"] = loaded->server.address;
        status["model"] = loaded->server.model;
        status["on_this_computer"] = loaded->address.loopback;
        status["context"] = loaded->server.context ? json(*loaded->server.context) : json(nullptr);
    }
    return status;
}

Result<json> set_own_server(const std::string& address_text, const std::string& key_text, SecureStore& store) {
    const auto address = parse_server_address(address_text);
    if (!address) return address.failure();
    const std::string key = cleaned_key(key_text);
    // Most servers on this computer need no key; a firm's usually does.
    if (key.size() > 400 || has_space_or_control(key)) {
        return fail("That doesn't look like a key. Copy the whole key again \u2014 it's one long line with no spaces.");
    }
    // The old key goes first, so a failure part way leaves no key with the
    // new address; the provider goes last, so no request uses the server
    // before its settings exist, and none uses it until a model is picked.
    if (auto removed = store.remove(kSecretKey); !removed) return removed.failure();
    if (!key.empty()) {
        if (auto stored = store.write(kSecretKey, key); !stored) return stored.failure();
    }
    if (auto stored = store.write(kServerKey, settings_text({address->base, "", std::nullopt})); !stored) {
        return stored.failure();
    }
    if (auto stored = store.write(kProviderKey, wire_name(Provider::own_server)); !stored) return stored.failure();
    store.remove(kLegacyKey).ok();
    json result;
    result["address"] = address->base;
    result["on_this_computer"] = address->loopback;
    return result;
}

Result<json> set_own_server_model(const std::string& model, SecureStore& store) {
    if (!acceptable_model_id(model)) return fail("Pick a model from your server's list.");
    auto loaded = load_key(store, false);
    if (!loaded) return loaded.failure();
    if (loaded->provider != Provider::own_server) return fail("own_key_plan");
    // The context length is learnt again by the check, from the server's list.
    if (auto stored = store.write(kServerKey, settings_text({loaded->server.address, model, std::nullopt})); !stored) {
        return stored.failure();
    }
    return json(nullptr);
}

namespace {

// A check runs on its own thread while the user may remove the server (or
// sign out) on the window's: what it learnt is stored only over the very
// settings it began with, so a late check stores nothing again.
Result<std::monostate> rewrite_settings(const SecureStore& store, const ServerSettings& began,
                                        const ServerSettings& next) {
    auto current = store.read(kServerKey);
    if (!current) return current.failure();
    const auto now = *current ? settings_from(**current) : std::nullopt;
    if (!now || now->address != began.address || now->model != began.model || now->context != began.context) {
        return std::monostate{};
    }
    return store.write(kServerKey, settings_text(next));
}

struct ServerModels {
    std::optional<ModelList> list;  // nullopt: `message` says why
    std::string message;
    bool no_client = false;
};

ServerModels ask_server_models(const StoredKey& loaded, platform::HttpClient& http) {
    auto request = server_request(loaded, "GET", "/v1/models");
    request.timeout = std::chrono::seconds(30);
    // A list of a few hundred models is well under a megabyte; a server that
    // sends more is not sending a list, and is not read to its end.
    constexpr std::size_t longest_list = 4 * 1024 * 1024;
    std::string body;
    bool too_long = false;
    platform::ResponseHandlers handlers;
    handlers.on_status = [](long) { return true; };
    handlers.on_body = [&](std::string_view piece) {
        if (body.size() + piece.size() > longest_list) {
            too_long = true;
            return false;
        }
        body.append(piece);
        return true;
    };
    auto response = http.send(request, &handlers);
    response.body = std::move(body);
    ServerModels answer;
    if (too_long) {
        answer.message = "Something answered at " + loaded.address.base +
                         ", but not with a list of models. Check the address: it is the part before "
                         "/v1/chat/completions.";
        return answer;
    }
    switch (response.outcome) {
        case platform::HttpResponse::Outcome::not_started:
            answer.no_client = true;
            return answer;
        case platform::HttpResponse::Outcome::unreachable:
        case platform::HttpResponse::Outcome::stopped:
            answer.message = server_unreachable_message(loaded.address);
            return answer;
        case platform::HttpResponse::Outcome::completed:
            break;
    }
    if (response.status < 200 || response.status > 299) {
        answer.message = server_error_message(loaded.address, response.status, response.body, "");
        return answer;
    }
    answer.list = parse_model_list(response.body);
    if (!answer.list) {
        answer.message = "Something answered at " + loaded.address.base +
                         ", but not with a list of models. Check the address: it is the part before "
                         "/v1/chat/completions.";
    } else if (answer.list->models.empty()) {
        answer.list.reset();
        answer.message = "Your model server at " + loaded.address.base +
                         " lists no models. Load or download a model there, then try again.";
    }
    return answer;
}

json check_result(bool ok, std::string message) {
    json result;
    result["ok"] = ok;
    result["message"] = std::move(message);
    return result;
}

// The server's list, then one token from the chosen model: what a lawyer
// would otherwise find out at their first question.
Result<json> check_own_server(const StoredKey& loaded, SecureStore& store, platform::HttpClient& http) {
    const auto models = ask_server_models(loaded, http);
    if (models.no_client) return fail(kNoClient);
    if (!models.list) return check_result(false, models.message);
    const ListedModel* chosen = nullptr;
    for (const auto& model : models.list->models) {
        if (model.id == loaded.server.model) chosen = &model;
    }
    if (!chosen && !models.list->more) {
        return check_result(false, "Your model server at " + loaded.address.base +
                                       " doesn't list that model any more. Pick one from the list again.");
    }
    ServerSettings settings = loaded.server;
    settings.context = chosen ? chosen->context : std::nullopt;
    if (auto stored = rewrite_settings(store, loaded.server, settings); !stored) return stored.failure();

    const auto body = prepare_server_body(
        R"({"model":"chosen","max_tokens":1,"messages":[{"role":"user","content":"OK"}]})", settings);
    auto request = server_request(loaded, "POST", "/v1/chat/completions");
    request.body = *body;
    request.timeout = std::chrono::seconds(30);
    // One token's stream is a few hundred bytes; a refusal a sentence or two.
    request.max_body = 64 * 1024;
    const auto response = http.send(request);
    switch (response.outcome) {
        case platform::HttpResponse::Outcome::not_started:
            return fail(kNoClient);
        case platform::HttpResponse::Outcome::unreachable:
        case platform::HttpResponse::Outcome::stopped:
            // A server on this computer loading a large model can take longer
            // than the check waits; the list answered, so say that.
            return check_result(false, "Your model server at " + loaded.address.base +
                                           " listed its models but didn't answer with this one in time. If it is "
                                           "still loading the model, wait and try again.");
        case platform::HttpResponse::Outcome::completed:
            break;
    }
    if (response.status < 200 || response.status > 299) {
        return check_result(false, server_error_message(loaded.address, response.status,
                                                        utf8::replace_invalid(response.body), settings.model));
    }
    // The status came before the model ran; what it then said is the answer.
    if (auto failed = stream_failure_message(loaded.address, utf8::replace_invalid(response.body), settings.model)) {
        return check_result(false, *failed);
    }
    return check_result(true, loaded.address.loopback
                                  ? "Connected to the model server on this computer. Nothing you send leaves it."
                                  : "Connected to your model server at " + loaded.address.base + ".");
}

}  // namespace

Result<json> list_own_server_models(SecureStore& store, platform::HttpClient& http) {
    const auto loaded = load_key(store, false);
    if (!loaded) return loaded.failure();
    if (loaded->provider != Provider::own_server) return fail("own_key_plan");
    const auto models = ask_server_models(*loaded, http);
    if (models.no_client) return fail(kNoClient);
    json result;
    result["ok"] = models.list.has_value();
    result["message"] = models.message;
    result["models"] = json::array();
    result["more"] = models.list && models.list->more;
    if (models.list) {
        for (const auto& model : models.list->models) result["models"].push_back(model.id);
    }
    return result;
}

Result<json> check_own_key(SecureStore& store, RelayEndpoints& endpoints, platform::HttpClient& http) {
    const auto loaded = load_key(store);
    if (!loaded) return loaded.failure();
    if (loaded->provider == Provider::own_server) {
        // A model the server did not confirm must not route a request: the
        // pick is forgotten, the address and key stay for another pick.
        auto checked = check_own_server(*loaded, store, http);
        if (!checked || !checked->value("ok", false)) {
            // Whatever the check stored of the context went with the pick.
            const auto now = store.read(kServerKey);
            const auto settings = now && *now ? settings_from(**now) : std::nullopt;
            if (settings && settings->address == loaded->server.address && settings->model == loaded->server.model) {
                rewrite_settings(store, *settings, {loaded->server.address, "", std::nullopt}).ok();
            }
        }
        return checked;
    }
    const Provider provider = loaded->provider;
    platform::HttpRequest request;
    request.timeout = std::chrono::seconds(30);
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
        request.body = *body;
    }
    const auto response = http.send(request);
    json result;
    switch (response.outcome) {
        case platform::HttpResponse::Outcome::not_started:
            return fail(kNoClient);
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
    const bool own_server = loaded->provider == Provider::own_server;
    const auto prepared =
        own_server ? prepare_server_body(body, loaded->server) : prepare_completion_body(body, loaded->provider);
    if (!prepared) return prepared.failure();

    platform::HttpRequest request;
    if (own_server) {
        request = server_request(*loaded, "POST", "/v1/chat/completions");
    } else {
        request.method = "POST";
        request.url = origin_of(endpoints, loaded->provider) + "/v1/chat/completions";
        request.headers = auth_headers(loaded->key, true);
    }
    request.body = *prepared;
    request.timeout = std::chrono::seconds(600);

    long status = 0;
    bool success = false;
    std::string pending;     // bytes not yet sent: an unfinished UTF-8 sequence, or all after a bad byte
    std::string error_body;  // a non-2xx answer is read whole
    platform::ResponseHandlers handlers;
    handlers.on_status = [&](long code) {
        status = code;
        success = code >= 200 && code <= 299;
        if (!success) return true;
        on_event.send(status_message(code, ""));
        return !take_cancel(cancels, request_id);
    };
    handlers.on_body = [&](std::string_view piece) {
        if (!success) {
            // A refusal is a sentence or two; the own server's is not read
            // past what a message could use.
            if (!own_server || error_body.size() < 64 * 1024) error_body.append(piece);
            return true;
        }
        pending.append(piece);
        const std::size_t ready = utf8::valid_prefix_length(pending);
        if (ready > 0) {
            on_event.send(data_message(pending.substr(0, ready)));
            pending.erase(0, ready);
        }
        return !take_cancel(cancels, request_id);
    };
    // A server on this computer can think for a long while before its first
    // word (loading the model); a Stop must not wait for it.
    handlers.still_wanted = [&] { return !take_cancel(cancels, request_id); };
    const auto response = http.send(request, &handlers);
    if (response.outcome == platform::HttpResponse::Outcome::not_started) return fail(kNoClient);
    if (status == 0) {
        return fail(own_server ? server_unreachable_message(loaded->address)
                               : "Could not reach the service. Please check your connection.");
    }
    if (success) {
        // Ended, broke off, or was cancelled: whatever is held goes out, and
        // the page's stream parser judges whether the answer is complete.
        if (!pending.empty()) on_event.send(data_message(utf8::replace_invalid(pending)));
    } else {
        const std::string text = utf8::replace_invalid(error_body);
        on_event.send(status_message(
            status, own_server ? server_error_message(loaded->address, status, text, loaded->server.model)
                               : provider_error_message(loaded->provider, status, text)));
    }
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
