#pragma once

#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <stdexcept>
#include <string>

#include "attempt_limiter.h"
#include "database.h"
#include "foundation/http_client.h"
#include "mailer.h"
#include "service_config.h"

namespace kestrium::account {

// What every request handler works with. Built once at start.
struct Service {
    ServiceConfig config;
    std::unique_ptr<Database> database;
    std::unique_ptr<Mailer> mailer;
    std::unique_ptr<platform::HttpClient> upstream;
    // Signs access tokens.
    std::string token_key;
    // Keys the digests under which codes and refresh tokens are stored, so a
    // copied database cannot be used to try six-digit codes offline.
    std::string digest_key;

    // In memory with the embedded database, in the database when it is
    // shared (every instance counts the same attempts).
    std::unique_ptr<AttemptCounter> sign_in_failures;
    std::unique_ptr<AttemptCounter> code_failures;
    std::unique_ptr<AttemptCounter> factor_failures;
    std::unique_ptr<AttemptCounter> recovery_failures;

    std::function<std::int64_t()> clock;  // Unix seconds
    std::int64_t now() const { return clock(); }

    std::string digest(std::string_view purpose, std::string_view value) const;
};

// A configuration the service cannot start with (a shared database without
// a shared key, a key that is not 64 hex digits or that others can read).
struct StartError : std::runtime_error {
    using std::runtime_error::runtime_error;
};

// Opens (creating on first start) the data folder, the database (the SQLite
// file in the folder, or the configured PostgreSQL) and the signing key (the
// configured one, or a key file made once in the folder, which only the
// service's own user can read).
std::unique_ptr<Service> open_service(const ServiceConfig& config, std::unique_ptr<Mailer> mailer);

// "2026-12-15T09:30:00.000Z" for a time in Unix milliseconds.
std::string iso_time_ms(std::int64_t unix_ms);
std::string iso_time(std::int64_t unix_seconds);
std::int64_t unix_ms_now();

}  // namespace kestrium::account
