#pragma once

#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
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

    AttemptLimiter sign_in_failures{10, std::chrono::minutes(15)};
    AttemptLimiter code_failures{5, std::chrono::minutes(15)};
    AttemptLimiter factor_failures{5, std::chrono::minutes(15)};
    AttemptLimiter recovery_failures{5, std::chrono::minutes(15)};

    std::function<std::int64_t()> clock;  // Unix seconds
    std::int64_t now() const { return clock(); }

    std::string digest(std::string_view purpose, std::string_view value) const;
};

// Opens (creating on first start) the data folder, its database and the
// service's key file, which only the service's own user can read.
std::unique_ptr<Service> open_service(const ServiceConfig& config, std::unique_ptr<Mailer> mailer);

// "2026-12-15T09:30:00.000Z" for a time in Unix milliseconds.
std::string iso_time_ms(std::int64_t unix_ms);
std::string iso_time(std::int64_t unix_seconds);
std::int64_t unix_ms_now();

}  // namespace kestrium::account
