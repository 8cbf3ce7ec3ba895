#include "ownkey/own_server.h"

#include <nlohmann/json.hpp>
#include <string_view>

#include "foundation/utf8.h"

namespace kestrium {
namespace {

constexpr std::size_t longest_address = 2000;
constexpr std::int64_t largest_context = 100'000'000;

constexpr const char* kNotAnAddress =
    "That isn't a server address. Type it as it starts in your browser, for example http://127.0.0.1:11434.";

char lower(char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c; }

std::string ascii_lower(std::string text) {
    for (auto& c : text) c = lower(c);
    return text;
}

bool is_digit(char c) { return c >= '0' && c <= '9'; }
bool is_host_char(char c) { return (c >= 'a' && c <= 'z') || is_digit(c) || c == '.' || c == '-'; }
bool is_path_char(char c) {
    return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || is_digit(c) || c == '-' || c == '.' || c == '_' ||
           c == '~' || c == '/' || c == '%';
}

// 127.0.0.0/8 written as four plain decimal parts. A part with a leading
// zero is read as octal by some and as a name to look up by others (curl
// asks the resolver for "127.0.0.09"), so it is not taken for this computer.
bool is_loopback_v4(const std::string& host) {
    if (!host.starts_with("127.")) return false;
    int parts = 0;
    std::size_t i = 0;
    while (i <= host.size()) {
        const std::size_t dot = host.find('.', i);
        const std::string part = host.substr(i, dot == std::string::npos ? std::string::npos : dot - i);
        if (part.empty() || part.size() > 3 || (part.size() > 1 && part[0] == '0')) return false;
        for (char c : part) {
            if (!is_digit(c)) return false;
        }
        if (std::stoi(part) > 255) return false;
        ++parts;
        if (dot == std::string::npos) break;
        i = dot + 1;
    }
    return parts == 4;
}

// Hostile text from a server, fit to quote in one line.
std::string quoted_text(const std::string& text, std::size_t longest) {
    std::string clean;
    const std::string valid = utf8::replace_invalid(text);
    std::size_t i = 0;
    while (i < valid.size() && clean.size() < longest) {
        const char32_t c = utf8::next(valid, i);
        if (c < 0x20 || (c >= 0x7F && c <= 0x9F)) {
            utf8::append(clean, U' ');
        } else {
            utf8::append(clean, c);
        }
    }
    if (i < valid.size()) clean += "\u2026";
    return std::string(utf8::trim_white_space(clean));
}

// The message a server put in its error body: OpenAI's and vLLM's
// {"error": {"message": …}}, or llama.cpp's and Ollama's native {"error": "…"}.
std::string error_text(const std::string& body) {
    const auto parsed = nlohmann::json::parse(body, nullptr, false);
    if (!parsed.is_object()) return {};
    const auto error = parsed.find("error");
    if (error == parsed.end()) {
        // vLLM's older shape: {"object": "error", "message": …}.
        const auto message = parsed.find("message");
        if (parsed.value("object", "") == "error" && message != parsed.end() && message->is_string()) {
            return quoted_text(message->get<std::string>(), 300);
        }
        return {};
    }
    if (error->is_string()) return quoted_text(error->get<std::string>(), 300);
    if (error->is_object()) {
        const auto message = error->find("message");
        if (message != error->end() && message->is_string()) return quoted_text(message->get<std::string>(), 300);
    }
    return {};
}

std::optional<std::int64_t> context_of(const nlohmann::json& entry) {
    const auto positive = [](const nlohmann::json& value) -> std::optional<std::int64_t> {
        if (!value.is_number_integer()) return std::nullopt;
        const auto number = value.get<std::int64_t>();
        if (number < 1 || number > largest_context) return std::nullopt;
        return number;
    };
    // vLLM: max_model_len; llama.cpp's server: meta.n_ctx_train; LM Studio's
    // and gateways' richer lists: max_context_length or context_length.
    for (const char* name : {"max_model_len", "max_context_length", "context_length"}) {
        if (entry.contains(name)) {
            if (auto found = positive(entry[name])) return found;
        }
    }
    if (entry.contains("meta") && entry["meta"].is_object() && entry["meta"].contains("n_ctx_train")) {
        return positive(entry["meta"]["n_ctx_train"]);
    }
    return std::nullopt;
}

// The program a lawyer would have started on this computer's well-known
// ports, to name in the message when nothing answers.
std::string server_on(const ServerAddress& address) {
    if (!address.loopback) return {};
    switch (address.port) {
        case 11434:
            return "Ollama";
        case 1234:
            return "LM Studio";
        case 8080:
            return "llama.cpp's server";
        case 8000:
            return "vLLM";
        default:
            return {};
    }
}

}  // namespace

Result<ServerAddress> parse_server_address(const std::string& text) {
    const std::string typed(utf8::trim_white_space(utf8::replace_invalid(text)));
    if (typed.empty()) return fail("Type your model server's address first.");
    if (typed.size() > longest_address) return fail(kNotAnAddress);
    for (unsigned char c : typed) {
        if (c <= 0x20 || c >= 0x7F) return fail(kNotAnAddress);
    }
    ServerAddress address;
    std::string scheme;
    const std::string head = ascii_lower(typed.substr(0, 8));
    if (head.starts_with("https://")) {
        scheme = "https";
    } else if (head.starts_with("http://")) {
        scheme = "http";
    } else {
        return fail("Start the address with http:// or https://, for example http://127.0.0.1:11434.");
    }
    const std::string rest = typed.substr(scheme.size() + 3);
    if (rest.find_first_of("?#") != std::string::npos) {
        return fail("Type only the server's address, without anything after a ? or #.");
    }
    const std::size_t slash = rest.find('/');
    const std::string authority = ascii_lower(rest.substr(0, slash));
    std::string path = slash == std::string::npos ? std::string() : rest.substr(slash);
    if (authority.find('@') != std::string::npos) {
        return fail("Leave any user name or password out of the address, and put the key in the Key field.");
    }
    std::string host;
    std::string port_text;
    if (authority.starts_with("[")) {
        const std::size_t close = authority.find(']');
        if (close == std::string::npos) return fail(kNotAnAddress);
        host = authority.substr(0, close + 1);
        for (char c : host.substr(1, host.size() - 2)) {
            if (!is_digit(c) && !(c >= 'a' && c <= 'f') && c != ':') return fail(kNotAnAddress);
        }
        const std::string after = authority.substr(close + 1);
        if (!after.empty()) {
            if (!after.starts_with(":")) return fail(kNotAnAddress);
            port_text = after.substr(1);
            if (port_text.empty()) return fail(kNotAnAddress);
        }
    } else {
        const std::size_t colon = authority.find(':');
        host = authority.substr(0, colon);
        if (colon != std::string::npos) {
            port_text = authority.substr(colon + 1);
            if (port_text.empty()) return fail(kNotAnAddress);
        }
        for (char c : host) {
            if (!is_host_char(c)) return fail(kNotAnAddress);
        }
    }
    if (host.empty() || host == "[]" || host.starts_with(".") || host.find("..") != std::string::npos)
        return fail(kNotAnAddress);
    if (!port_text.empty()) {
        if (port_text.size() > 5) return fail(kNotAnAddress);
        for (char c : port_text) {
            if (!is_digit(c)) return fail(kNotAnAddress);
        }
        address.port = std::stoi(port_text);
        if (address.port < 1 || address.port > 65535) return fail(kNotAnAddress);
    }
    for (char c : path) {
        if (!is_path_char(c)) return fail(kNotAnAddress);
    }
    // A dot written as %2e is one to a server that decodes before it
    // resolves the path.
    std::string dots = ascii_lower(path);
    for (std::size_t at; (at = dots.find("%2e")) != std::string::npos;) dots.replace(at, 3, ".");
    if (dots.find("/../") != std::string::npos || dots.ends_with("/..") || dots.find("/./") != std::string::npos ||
        dots.ends_with("/.")) {
        return fail(kNotAnAddress);
    }
    while (path.ends_with("/")) path.pop_back();
    // People paste the base their tools show ("…/v1"), or a whole endpoint
    // from a guide; the relay adds those parts itself.
    for (const char* endpoint : {"/chat/completions", "/models"}) {
        const std::string lowered = ascii_lower(path);
        if (lowered.ends_with(std::string("/v1") + endpoint)) {
            path.resize(path.size() - std::string(endpoint).size());
            break;
        }
    }
    if (ascii_lower(path).ends_with("/v1")) path.resize(path.size() - 3);
    while (path.ends_with("/")) path.pop_back();

    address.host = host;
    address.loopback = host == "localhost" || host == "[::1]" || is_loopback_v4(host);
    if (scheme == "http" && !address.loopback) {
        return fail(
            "Kestrium sends documents to another computer only over a secure connection. Use the server's https:// "
            "address, or run the server on this computer.");
    }
    address.base = scheme + "://" + host + (port_text.empty() ? "" : ":" + port_text) + path;
    return address;
}

std::string settings_text(const ServerSettings& settings) {
    nlohmann::json out = {{"address", settings.address}, {"model", settings.model}};
    if (settings.context) out["context"] = *settings.context;
    return out.dump();
}

std::optional<ServerSettings> settings_from(const std::string& text) {
    const auto parsed = nlohmann::json::parse(text, nullptr, false);
    if (!parsed.is_object() || !parsed.contains("address") || !parsed["address"].is_string()) return std::nullopt;
    ServerSettings settings;
    settings.address = parsed["address"].get<std::string>();
    if (parsed.contains("model") && parsed["model"].is_string()) settings.model = parsed["model"].get<std::string>();
    if (!settings.model.empty() && !acceptable_model_id(settings.model)) return std::nullopt;
    if (parsed.contains("context") && parsed["context"].is_number_integer()) {
        const auto context = parsed["context"].get<std::int64_t>();
        if (context >= 1 && context <= largest_context) settings.context = context;
    }
    return settings;
}

bool acceptable_model_id(const std::string& id) {
    if (id.empty() || id.size() > 256 || !utf8::is_valid(id)) return false;
    std::size_t i = 0;
    while (i < id.size()) {
        const char32_t c = utf8::next(id, i);
        if (c < 0x20 || (c >= 0x7F && c <= 0x9F)) return false;
    }
    return true;
}

std::optional<ModelList> parse_model_list(const std::string& body) {
    const auto parsed = nlohmann::json::parse(body, nullptr, false);
    if (!parsed.is_object()) return std::nullopt;
    // OpenAI's shape, which every server here answers: {"object": "list",
    // "data": [{"id": …}, …]}. llama.cpp's server adds a "models" list of
    // its own; "data" is the one its documentation calls OpenAI-compatible.
    const auto data = parsed.find("data");
    if (data == parsed.end() || !data->is_array()) return std::nullopt;
    ModelList list;
    for (const auto& entry : *data) {
        if (!entry.is_object() || !entry.contains("id") || !entry["id"].is_string()) continue;
        const std::string id = entry["id"].get<std::string>();
        if (!acceptable_model_id(id)) continue;
        bool seen = false;
        for (const auto& kept : list.models) seen = seen || kept.id == id;
        if (seen) continue;
        if (list.models.size() == longest_model_list) {
            list.more = true;
            break;
        }
        list.models.push_back({id, context_of(entry)});
    }
    return list;
}

std::string server_unreachable_message(const ServerAddress& address) {
    const std::string program = server_on(address);
    if (!program.empty()) return "Nothing answered at " + address.base + " \u2014 is " + program + " running?";
    if (address.loopback) return "Nothing answered at " + address.base + " \u2014 is your model server running?";
    return "Nothing answered at " + address.base +
           " \u2014 check the address, and that this computer can reach your firm's network.";
}

std::optional<std::string> stream_failure_message(const ServerAddress& address, const std::string& stream,
                                                  const std::string& model) {
    for (std::size_t at = 0; at < stream.size();) {
        std::size_t end = stream.find('\n', at);
        if (end == std::string::npos) end = stream.size();
        std::string_view line(stream.data() + at, end - at);
        at = end + 1;
        if (!line.starts_with("data:")) continue;
        const auto payload = nlohmann::json::parse(line.substr(5), nullptr, false);
        if (!payload.is_object() || !payload.contains("error")) continue;
        const std::string said = error_text(payload.dump(-1, ' ', false, nlohmann::json::error_handler_t::replace));
        return "Your model server at " + address.base + " began to answer with " + quoted_text(model, 256) +
               ", then reported a failure." + (said.empty() ? "" : " It said: \u201c" + said + "\u201d");
    }
    return std::nullopt;
}

std::string server_error_message(const ServerAddress& address, long status, const std::string& body,
                                 const std::string& model) {
    const std::string at = "Your model server at " + address.base;
    const std::string said = error_text(body);
    const std::string quoted = said.empty() ? "" : " It said: \u201c" + said + "\u201d";
    if (status >= 300 && status <= 399) {
        return at + " sent Kestrium to another address (status " + std::to_string(status) +
               "). Kestrium doesn't follow that: type the address the server moved to.";
    }
    switch (status) {
        case 401:
        case 403:
            return at +
                   " didn't accept the key. Check the key under Account \u2192 Your own key, or leave it empty if the "
                   "server needs none. Nothing was sent.";
        case 404:
            if (model.empty()) {
                return at + " has no list of models. Check the address: it is the part before /v1/chat/completions.";
            }
            return at + " doesn't have the model \u201c" + quoted_text(model, 256) +
                   "\u201d. Pick another model, or load this one on the server first.";
        case 429:
            return at + " is busy. Wait a minute and try again.";
        default:
            return at + " answered with status " + std::to_string(status) + "." + quoted;
    }
}

}  // namespace kestrium
