#pragma once

#include <filesystem>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "foundation/result.h"

namespace kestrium::account {

// Everything the service is told at start. Secrets (the upstream key, the
// mail password) come from the environment only, never from arguments that
// other users can list.
struct ServiceConfig {
    std::string host = "127.0.0.1";
    int port = 54321;
    std::filesystem::path data_folder;
    std::string publishable_key;
    std::vector<std::string> allowed_origins;
    // The OpenAI-compatible chat-completions URL the inference proxy
    // forwards to; empty when none is configured.
    std::string upstream_url;
    std::string upstream_key;
    // Which upstream model serves each catalogue id the app asks for, for an
    // operator whose upstream names its models otherwise (vLLM, Ollama, a
    // gateway); "*" serves every id not named. With a map, an id it does not
    // cover is refused; without one, ids go upstream unchanged.
    std::map<std::string, std::string> upstream_models;
    // smtp:// or smtps:// URL; empty writes mail to the outbox folder.
    std::string smtp_url;
    std::string smtp_user;
    std::string smtp_password;
    std::string mail_from = "Kestrium <no-reply@kestrium.local>";
    // postgresql://… to share one PostgreSQL database between instances;
    // empty keeps the embedded SQLite file in the data folder.
    std::string database_url;
    int database_connections = 16;
    // The key every instance signs and digests with: 64 hex digits, given
    // directly or in a file. Required with a database URL; without one, a
    // key made once in the data folder is used when neither is set.
    std::string signing_key;
    std::filesystem::path signing_key_file;
    int access_token_seconds = 3600;
    int worker_threads = 256;
};

// KESTRIUM_ACCOUNT_UPSTREAM_MODEL_MAP: "catalogue-id=upstream-model" pairs
// separated by commas, or "*=upstream-model" for one model for every id.
Result<std::map<std::string, std::string>> parse_model_map(const std::string& text);

// The upstream model for the id the app asked for; nullopt when the
// operator's map serves no model for it.
std::optional<std::string> upstream_model(const ServiceConfig& config, const std::string& asked);

// Reads KESTRIUM_ACCOUNT_* variables over the built-in defaults.
Result<ServiceConfig> config_from_environment();

// Why the configuration cannot start a service, if it cannot: a shared
// database without a shared key would have each instance sign with its own.
std::optional<std::string> config_problem(const ServiceConfig& config);

}  // namespace kestrium::account
