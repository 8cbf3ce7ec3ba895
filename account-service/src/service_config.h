#pragma once

#include <filesystem>
#include <map>
#include <optional>
#include <string>
#include <string_view>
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
    // How long a connection attempt, one statement, or the wait for a free
    // connection may take before the store is taken as not answering (a
    // hung server holds a request no longer than this, then gets 503).
    int database_timeout_seconds = 10;
    // The key every instance signs and digests with: 64 hex digits, given
    // directly or in a file. Required with a database URL; without one, a
    // key made once in the data folder is used when neither is set.
    std::string signing_key;
    std::filesystem::path signing_key_file;
    // The file the service's settings (and so its secrets) were read from,
    // when the service manager names it: checked like the key file.
    std::filesystem::path environment_file;
    int access_token_seconds = 3600;
    int worker_threads = 256;
    // How many connections may wait to be accepted; 0: the system's maximum
    // (net.core.somaxconn), so a firm's morning burst queues instead of
    // overflowing into TCP's retries.
    int listen_backlog = 0;
    // How many password hashes run at once (about 64 MiB and a core each);
    // 0: as many as the cores the service may run on.
    int hashing_slots = 0;
};

// KESTRIUM_ACCOUNT_UPSTREAM_MODEL_MAP: "catalogue-id=upstream-model" pairs
// separated by commas, or "*=upstream-model" for one model for every id.
Result<std::map<std::string, std::string>> parse_model_map(const std::string& text);

// The upstream model for the id the app asked for; nullopt when the
// operator's map serves no model for it.
std::optional<std::string> upstream_model(const ServiceConfig& config, const std::string& asked);

// Reads KESTRIUM_ACCOUNT_* variables over the built-in defaults.
Result<ServiceConfig> config_from_environment();

// Why a file holding secrets (mode as stat gives it) is unfit: anyone who
// can read it learns them, and anyone who can write it chooses them (a
// signing key chosen by another user forges every session after a restart).
// Group-readable stays allowed, for a key shared with the service's group.
std::optional<std::string> secret_file_problem(const std::filesystem::path& file, unsigned mode, std::string_view what);

// Why a secrets file of a fit mode is still chosen by someone else: it
// belongs to a user other than root or the service's, or it (or the file a
// link leads to) sits in a folder others may write, where it can be replaced.
std::optional<std::string> secret_file_place_problem(const std::filesystem::path& file, std::string_view what);

// A URL as it may be printed: without its user name, password (user-info
// or a password= parameter) and anything else between "//" and "@".
std::string without_credentials(std::string_view url);

// A message about a connection (libpq's, which can quote the text it was
// given) with every credential of that URL, as written or decoded, removed.
std::string scrubbed(std::string message, std::string_view url);

// Why the configuration cannot start a service, if it cannot: a shared
// database without a shared key would have each instance sign with its own.
std::optional<std::string> config_problem(const ServiceConfig& config);

}  // namespace kestrium::account
