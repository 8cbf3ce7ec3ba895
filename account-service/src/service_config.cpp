#include "service_config.h"

#include <cstdlib>
#include <sstream>

#include "account_build_config.h"
#include "foundation/utf8.h"

namespace kestrium::account {
namespace {

std::string variable(const char* name, std::string fallback = {}) {
    const char* value = std::getenv(name);
    return value && *value ? std::string(value) : fallback;
}

Result<int> number(const char* name, int fallback, int low, int high) {
    const std::string text = variable(name);
    if (text.empty()) return fallback;
    char* end = nullptr;
    const long value = std::strtol(text.c_str(), &end, 10);
    if (*end != '\0' || value < low || value > high) {
        return fail(std::string(name) + " must be a whole number from " + std::to_string(low) + " to " +
                    std::to_string(high) + ".");
    }
    return static_cast<int>(value);
}

std::filesystem::path default_data_folder() {
    const std::string data_home = variable("XDG_DATA_HOME");
    if (!data_home.empty()) return std::filesystem::path(data_home) / "kestrium-account";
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
    config.signing_key = variable("KESTRIUM_ACCOUNT_SIGNING_KEY");
    config.signing_key_file = variable("KESTRIUM_ACCOUNT_SIGNING_KEY_FILE");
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

std::optional<std::string> config_problem(const ServiceConfig& config) {
    if (!config.database_url.empty() && !config.database_url.starts_with("postgresql://") &&
        !config.database_url.starts_with("postgres://")) {
        return "KESTRIUM_ACCOUNT_DATABASE_URL must be a postgresql:// address.";
    }
    if (!config.signing_key.empty() && !config.signing_key_file.empty()) {
        return "Set KESTRIUM_ACCOUNT_SIGNING_KEY or KESTRIUM_ACCOUNT_SIGNING_KEY_FILE, not both.";
    }
    if (!config.database_url.empty() && config.signing_key.empty() && config.signing_key_file.empty()) {
        return "KESTRIUM_ACCOUNT_DATABASE_URL is set, so every instance must be given the same signing key: set "
               "KESTRIUM_ACCOUNT_SIGNING_KEY_FILE to a file holding 64 hex digits (for example made with "
               "`openssl rand -hex 32`), or KESTRIUM_ACCOUNT_SIGNING_KEY to the digits themselves.";
    }
    return std::nullopt;
}

}  // namespace kestrium::account
