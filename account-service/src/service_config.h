#pragma once

#include <filesystem>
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
    // smtp:// or smtps:// URL; empty writes mail to the outbox folder.
    std::string smtp_url;
    std::string smtp_user;
    std::string smtp_password;
    std::string mail_from = "Kestrium <no-reply@kestrium.local>";
    int access_token_seconds = 3600;
    int worker_threads = 256;
};

// Reads KESTRIUM_ACCOUNT_* variables over the built-in defaults.
Result<ServiceConfig> config_from_environment();

}  // namespace kestrium::account
