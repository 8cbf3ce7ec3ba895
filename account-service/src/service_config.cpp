#include "service_config.h"

#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <cstdlib>
#include <sstream>
#include <utility>

#include "account_build_config.h"
#include "crypto.h"
#include "foundation/listening_server.h"
#include "foundation/utf8.h"

namespace kestrium::account {
namespace {

// An empty variable counts as unset, so exporting a name with no value keeps the fallback rather
// than blanking the setting.
std::string variable(const char* name, std::string fallback = {}) {
    const char* value = std::getenv(name);
    return value && *value ? std::string(value) : fallback;
}

Result<int> number(const char* name, int fallback, int low, int high) {
    const std::string text = variable(name);
    // The fallback is returned without a range check, so a default must itself lie between low and
    // high.
    if (text.empty()) return fallback;
    char* end = nullptr;
    const long value = std::strtol(text.c_str(), &end, 10);
    // A leftover character refuses mixed text such as "80x", and strtol clamps an overflowing
    // number to the end of long, which the range test then refuses. For the port, "70000" parses
    // whole but is above 65535, so it fails too.
    if (*end != '\0' || value < low || value > high) {
        return fail(std::string(name) + " must be a whole number from " + std::to_string(low) + " to " +
                    std::to_string(high) + ".");
    }
    return static_cast<int>(value);
}

std::filesystem::path default_data_folder() {
    const std::string data_home = variable("XDG_DATA_HOME");
    if (!data_home.empty()) return std::filesystem::path(data_home) / "kestrium-account";
    // With neither XDG_DATA_HOME nor HOME set, the folder is relative to the working directory:
    // ./.local/share/kestrium-account.
    return std::filesystem::path(variable("HOME", ".")) / ".local/share/kestrium-account";
}

}  // namespace

Result<ServiceConfig> config_from_environment() {
    ServiceConfig config;
    config.host = variable("KESTRIUM_ACCOUNT_HOST", config.host);
    auto port = number("KESTRIUM_ACCOUNT_PORT", config.port, 0, 65535);
    if (!port) return port.failure();
    config.port = *port;
    auto access_seconds = number("KESTRIUM_ACCOUNT_ACCESS_TOKEN_SECONDS", config.access_token_seconds, 60, 86400);
    if (!access_seconds) return access_seconds.failure();
    config.access_token_seconds = *access_seconds;
    auto workers = number("KESTRIUM_ACCOUNT_WORKERS", config.worker_threads, 8, 4096);
    if (!workers) return workers.failure();
    config.worker_threads = *workers;
    auto backlog =
        net::parse_listen_backlog(variable("KESTRIUM_ACCOUNT_LISTEN_BACKLOG"), "KESTRIUM_ACCOUNT_LISTEN_BACKLOG");
    if (!backlog) return backlog.failure();
    config.listen_backlog = *backlog;
    auto slots = number("KESTRIUM_ACCOUNT_HASHING_SLOTS", cores_available(), 1, 256);
    if (!slots) return slots.failure();
    config.hashing_slots = *slots;

    const std::string folder = variable("KESTRIUM_ACCOUNT_DATA_DIR");
    config.data_folder = folder.empty() ? default_data_folder() : std::filesystem::path(folder);
    config.publishable_key = variable("KESTRIUM_ACCOUNT_PUBLISHABLE_KEY", build_config::publishable_key);
    std::istringstream origins(variable("KESTRIUM_ACCOUNT_ALLOWED_ORIGINS", build_config::app_origin));
    for (std::string origin; std::getline(origins, origin, ',');) {
        if (!origin.empty()) config.allowed_origins.push_back(origin);
    }
    config.upstream_url = variable("KESTRIUM_ACCOUNT_UPSTREAM_URL");
    config.upstream_key = variable("KESTRIUM_ACCOUNT_UPSTREAM_KEY");
    config.smtp_url = variable("KESTRIUM_ACCOUNT_SMTP_URL");
    config.smtp_user = variable("KESTRIUM_ACCOUNT_SMTP_USER");
    config.smtp_password = variable("KESTRIUM_ACCOUNT_SMTP_PASSWORD");
    config.mail_from = variable("KESTRIUM_ACCOUNT_MAIL_FROM", config.mail_from);
    auto models = parse_model_map(variable("KESTRIUM_ACCOUNT_UPSTREAM_MODEL_MAP"));
    if (!models) return models.failure();
    config.upstream_models = std::move(*models);
    if (!config.upstream_url.empty() && !config.upstream_url.starts_with("http://") &&
        !config.upstream_url.starts_with("https://")) {
        return fail("KESTRIUM_ACCOUNT_UPSTREAM_URL must be an http:// or https:// address.");
    }
    config.database_url = variable("KESTRIUM_ACCOUNT_DATABASE_URL");
    auto connections = number("KESTRIUM_ACCOUNT_DATABASE_CONNECTIONS", config.database_connections, 1, 1000);
    if (!connections) return connections.failure();
    config.database_connections = *connections;
    auto timeout = number("KESTRIUM_ACCOUNT_DATABASE_TIMEOUT_SECONDS", config.database_timeout_seconds, 2, 600);
    if (!timeout) return timeout.failure();
    config.database_timeout_seconds = *timeout;
    config.signing_key = variable("KESTRIUM_ACCOUNT_SIGNING_KEY");
    config.signing_key_file = variable("KESTRIUM_ACCOUNT_SIGNING_KEY_FILE");
    config.environment_file = variable("KESTRIUM_ACCOUNT_ENVIRONMENT_FILE");
    if (auto problem = config_problem(config)) return fail(std::move(*problem));
    return config;
}

Result<std::map<std::string, std::string>> parse_model_map(const std::string& text) {
    constexpr const char* problem =
        "KESTRIUM_ACCOUNT_UPSTREAM_MODEL_MAP must be catalogue-id=upstream-model pairs separated by commas (each id "
        "once), or *=upstream-model to serve every id with one model.";
    std::map<std::string, std::string> models;
    std::istringstream pairs(text);
    for (std::string pair; std::getline(pairs, pair, ',');) {
        const auto trimmed = [](std::string part) {
            const auto first = part.find_first_not_of(" \t");
            const auto last = part.find_last_not_of(" \t");
            return first == std::string::npos ? std::string() : part.substr(first, last - first + 1);
        };
        if (trimmed(pair).empty()) continue;
        const auto equals = pair.find('=');
        if (equals == std::string::npos) return fail(problem);
        std::string from = trimmed(pair.substr(0, equals));
        std::string to = trimmed(pair.substr(equals + 1));
        if (from.empty() || to.empty() || to.find('=') != std::string::npos) return fail(problem);
        for (char c : from + to) {
            if (static_cast<unsigned char>(c) < 0x21 || c == 0x7F) return fail(problem);
        }
        // The model goes into each request's JSON, which carries text only.
        if (!utf8::is_valid(from) || !utf8::is_valid(to)) return fail(problem);
        if (!models.emplace(std::move(from), std::move(to)).second) return fail(problem);
    }
    return models;
}

std::optional<std::string> upstream_model(const ServiceConfig& config, const std::string& asked) {
    if (config.upstream_models.empty()) return asked;
    if (auto named = config.upstream_models.find(asked); named != config.upstream_models.end()) return named->second;
    if (auto every = config.upstream_models.find("*"); every != config.upstream_models.end()) return every->second;
    // The operator chose what their upstream serves the app; the upstream's
    // other models (a gateway's costly ones) are not the user's to name.
    return std::nullopt;
}

namespace {

constexpr const char* kHidden = "***";

// Where the authority of a URL starts and ends ("//" to the first of "/?#").
std::pair<std::size_t, std::size_t> authority_of(std::string_view url) {
    const auto scheme = url.find("://");
    if (scheme == std::string_view::npos) return {std::string_view::npos, std::string_view::npos};
    const std::size_t start = scheme + 3;
    const auto end = url.find_first_of("/?#", start);
    return {start, end == std::string_view::npos ? url.size() : end};
}

std::string percent_decoded(std::string_view text) {
    std::string out;
    for (std::size_t i = 0; i < text.size(); ++i) {
        if (text[i] == '%' && i + 2 < text.size() && std::isxdigit(static_cast<unsigned char>(text[i + 1])) &&
            std::isxdigit(static_cast<unsigned char>(text[i + 2]))) {
            out += static_cast<char>(std::stoi(std::string(text.substr(i + 1, 2)), nullptr, 16));
            i += 2;
        } else {
            out += text[i];
        }
    }
    return out;
}

// The values of password= parameters in the query, as written.
std::vector<std::string_view> password_parameters(std::string_view url) {
    std::vector<std::string_view> values;
    const auto query = url.find('?');
    if (query == std::string_view::npos) return values;
    std::string_view rest = url.substr(query + 1);
    while (!rest.empty()) {
        const auto amp = rest.find('&');
        const std::string_view pair = rest.substr(0, amp);
        if (pair.starts_with("password=")) values.push_back(pair.substr(9));
        if (amp == std::string_view::npos) break;
        rest.remove_prefix(amp + 1);
    }
    return values;
}

void replace_all(std::string& text, std::string_view secret) {
    if (secret.empty()) return;
    for (auto at = text.find(secret); at != std::string::npos; at = text.find(secret, at + 3)) {
        text.replace(at, secret.size(), kHidden);
    }
}

}  // namespace

std::string without_credentials(std::string_view url) {
    std::string out(url);
    const auto [start, end] = authority_of(out);
    if (start != std::string::npos) {
        const auto at = out.rfind('@', end - 1);
        if (at != std::string::npos && at >= start && at < end) out.erase(start, at + 1 - start);
    }
    for (const auto value : password_parameters(url)) {
        const std::string written = "password=" + std::string(value);
        const auto found = out.find(written);
        if (found != std::string::npos) out.replace(found, written.size(), std::string("password=") + kHidden);
    }
    return out;
}

std::string scrubbed(std::string message, std::string_view url) {
    std::vector<std::string> secrets;
    const auto [start, end] = authority_of(url);
    if (start != std::string_view::npos) {
        const auto at = url.substr(0, end).rfind('@');
        if (at != std::string_view::npos && at >= start) {
            const std::string_view user_info = url.substr(start, at - start);
            secrets.emplace_back(user_info);
            const auto colon = user_info.find(':');
            if (colon != std::string_view::npos) secrets.emplace_back(user_info.substr(colon + 1));
        }
    }
    for (const auto value : password_parameters(url)) secrets.emplace_back(value);
    const std::size_t written = secrets.size();
    for (std::size_t i = 0; i < written; ++i) secrets.push_back(percent_decoded(secrets[i]));
    // Longest first, so a password inside the user-info goes with it.
    std::sort(secrets.begin(), secrets.end(), [](const auto& a, const auto& b) { return a.size() > b.size(); });
    for (const auto& secret : secrets) replace_all(message, secret);
    return message;
}

std::optional<std::string> secret_file_problem(const std::filesystem::path& file, unsigned mode,
                                               std::string_view what) {
    const std::string name = std::string(what) + " " + file.string();
    if (mode & 0002) return name + " can be changed by every user; chmod o-w it";
    if (mode & 0020) return name + " can be changed by its group; chmod g-w it";
    if (mode & 0004) return name + " can be read by every user; chmod o-r it";
    return std::nullopt;
}

std::optional<std::string> secret_file_place_problem(const std::filesystem::path& file, std::string_view what) {
    const std::string name = std::string(what) + " " + file.string();
    struct stat facts {};
    if (::stat(file.c_str(), &facts) != 0) return std::nullopt;  // a missing file is the caller's to judge
    if (facts.st_uid != 0 && facts.st_uid != ::geteuid())
        return name + " belongs to another user; chown it to root or to the service's user";
    // The folder a link sits in and the folder of the file it leads to: who
    // may write either (unless it is sticky, like /tmp) may put another key
    // there.
    std::error_code error;
    std::vector<std::filesystem::path> folders{std::filesystem::absolute(file, error).parent_path()};
    const auto target = std::filesystem::canonical(file, error);
    if (!error) folders.push_back(target.parent_path());
    for (const auto& folder : folders) {
        struct stat place {};
        if (::stat(folder.c_str(), &place) == 0 && (place.st_mode & 0022) && !(place.st_mode & S_ISVTX))
            return name + " is in " + folder.string() + ", where others can replace it; chmod go-w that folder";
    }
    return std::nullopt;
}

std::optional<std::string> config_problem(const ServiceConfig& config) {
    if (!config.database_url.empty() && !config.database_url.starts_with("postgresql://") &&
        !config.database_url.starts_with("postgres://")) {
        return "KESTRIUM_ACCOUNT_DATABASE_URL must be a postgresql:// address.";
    }
    if (!config.signing_key.empty() && !config.signing_key_file.empty()) {
        return "Set KESTRIUM_ACCOUNT_SIGNING_KEY or KESTRIUM_ACCOUNT_SIGNING_KEY_FILE, not both.";
    }
    // Only presence is tested here, not the form of the key. With no database address, both key
    // settings may be empty.
    if (!config.database_url.empty() && config.signing_key.empty() && config.signing_key_file.empty()) {
        return "KESTRIUM_ACCOUNT_DATABASE_URL is set, so every instance must be given the same signing key: set "
               "KESTRIUM_ACCOUNT_SIGNING_KEY_FILE to a file holding 64 hex digits (for example made with "
               "`openssl rand -hex 32`), or KESTRIUM_ACCOUNT_SIGNING_KEY to the digits themselves.";
    }
    return std::nullopt;
}

}  // namespace kestrium::account
