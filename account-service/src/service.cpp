#include "service.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <ctime>
#include <fstream>

#include "crypto.h"
#include "shared_attempts.h"

namespace kestrium::account {
namespace {

// The master key: 32 random bytes written once with O_EXCL and mode 0600.
std::string load_or_create_master_key(const std::filesystem::path& file) {
    // Two rounds settle a race: if another process creates the file between the two open calls
    // here, O_EXCL makes the second call fail and the next round reads that file.
    for (int attempt = 0; attempt < 2; ++attempt) {
        const int existing = ::open(file.c_str(), O_RDONLY | O_CLOEXEC);
        if (existing >= 0) {
            // The file holds the 32 bytes as 64 hex digits, and the digits themselves are used as
            // the key without decoding.
            std::string key(64, '\0');
            const ssize_t read = ::read(existing, key.data(), key.size());
            ::close(existing);
            if (read != 64) throw DatabaseError("the key file " + file.string() + " is damaged");
            return key;
        }
        const int created = ::open(file.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0600);
        if (created < 0) continue;  // another process made it first
        const std::string key = hex(random_bytes(32));
        // fsync puts the key on disk before anything is derived from it; a key lost in a crash
        // would leave stored digests that no longer match.
        const bool written =
            ::write(created, key.data(), key.size()) == static_cast<ssize_t>(key.size()) && ::fsync(created) == 0;
        ::close(created);
        if (!written) throw DatabaseError("could not write the key file " + file.string());
        return key;
    }
    throw DatabaseError("could not create the key file " + file.string());
}

// Accepts both letter cases, but the text is used as it is, so "AB" and "ab" make different keys.
// Instances that share a database need the same spelling.
bool is_hex_key(const std::string& key) {
    return key.size() == 64 && std::all_of(key.begin(), key.end(), [](unsigned char c) { return std::isxdigit(c); });
}

std::string trimmed(std::string text) {
    while (!text.empty() && std::isspace(static_cast<unsigned char>(text.back()))) text.pop_back();
    const auto first = text.find_first_not_of(" \t\r\n");
    return first == std::string::npos ? std::string() : text.substr(first);
}

// The key every instance is given, from the variable or its file.
std::string configured_master_key(const ServiceConfig& config) {
    std::string key = config.signing_key;
    if (!config.signing_key_file.empty()) {
        const auto& file = config.signing_key_file;
        struct stat facts {};
        if (::stat(file.c_str(), &facts) != 0)
            throw StartError("the signing key file " + file.string() + " is missing");
        if (const auto problem = secret_file_problem(file, facts.st_mode, "the signing key file"))
            throw StartError(*problem);
        if (const auto problem = secret_file_place_problem(file, "the signing key file")) throw StartError(*problem);
        std::ifstream in(file);
        key.assign(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
        if (!in && !in.eof()) throw StartError("the signing key file " + file.string() + " cannot be read");
    }
    key = trimmed(std::move(key));
    if (!is_hex_key(key)) {
        throw StartError("the signing key must be 64 hex digits (for example from `openssl rand -hex 32`)");
    }
    return key;
}

// The window is 15 minutes for both kinds. The name goes to the shared counter alone; the one in
// memory belongs to a single purpose already.
std::unique_ptr<AttemptCounter> limiter(Database& database, const char* name, std::size_t limit) {
    constexpr auto window = std::chrono::minutes(15);
    if (database.engine() == Engine::sqlite) return std::make_unique<AttemptLimiter>(limit, window);
    return std::make_unique<SharedAttemptLimiter>(database, name, static_cast<std::int64_t>(limit), window);
}

}  // namespace

// The line break keeps purpose and value apart: "ab" with "c" and "a" with "bc" give different
// digests, as long as purposes contain no line break themselves.
std::string Service::digest(std::string_view purpose, std::string_view value) const {
    return hex(hmac_sha256(digest_key, std::string(purpose) + '\n' + std::string(value)));
}

std::unique_ptr<Service> open_service(const ServiceConfig& config, std::unique_ptr<Mailer> mailer) {
    // Everything the service writes (database, journal, key, outbox) is
    // for its own user only.
    ::umask(077);
    std::filesystem::create_directories(config.data_folder);
    ::chmod(config.data_folder.c_str(), 0700);
    if (const auto problem = config_problem(config)) throw StartError(*problem);
    set_hashing_slots(config.hashing_slots > 0 ? config.hashing_slots : cores_available());
    // The settings file is read by the service manager, not by us, so all we
    // can do is refuse to run on secrets others could have read or written.
    struct stat settings {};
    if (!config.environment_file.empty() && ::stat(config.environment_file.c_str(), &settings) == 0) {
        if (const auto problem = secret_file_problem(config.environment_file, settings.st_mode, "the settings file"))
            throw StartError(*problem);
        if (const auto problem = secret_file_place_problem(config.environment_file, "the settings file"))
            throw StartError(*problem);
    }
    auto service = std::make_unique<Service>();
    service->config = config;
    const bool key_given = !config.signing_key.empty() || !config.signing_key_file.empty();
    const std::string master =
        key_given ? configured_master_key(config) : load_or_create_master_key(config.data_folder / "service.key");
    service->token_key = hmac_sha256(master, "access tokens");
    service->digest_key = hmac_sha256(master, "stored digests");
    service->database = config.database_url.empty()
                            ? Database::open_sqlite(config.data_folder / "account.db")
                            : Database::open_postgresql(config.database_url, config.database_connections,
                                                        std::chrono::seconds(config.database_timeout_seconds));
    service->sign_in_failures = limiter(*service->database, "sign-in", 10);
    service->code_failures = limiter(*service->database, "code", 5);
    service->factor_failures = limiter(*service->database, "factor", 5);
    service->recovery_failures = limiter(*service->database, "recovery", 5);
    service->mailer = mailer ? std::move(mailer) : make_mailer(config);
    service->upstream = platform::make_system_http_client();
    service->clock = [] { return static_cast<std::int64_t>(std::time(nullptr)); };
    return service;
}

std::int64_t unix_ms_now() {
    return std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::system_clock::now().time_since_epoch())
        .count();
}

std::string iso_time_ms(std::int64_t unix_ms) {
    const std::time_t seconds = static_cast<std::time_t>(unix_ms / 1000);
    std::tm parts{};
    gmtime_r(&seconds, &parts);
    char text[96];
    // tm_year counts from 1900 and tm_mon from 0, hence the additions. 1500 gives
    // "1970-01-01T00:00:01.500Z".
    std::snprintf(text, sizeof text, "%04d-%02d-%02dT%02d:%02d:%02d.%03dZ", parts.tm_year + 1900, parts.tm_mon + 1,
                  parts.tm_mday, parts.tm_hour, parts.tm_min, parts.tm_sec, static_cast<int>(unix_ms % 1000));
    return text;
}

std::string iso_time(std::int64_t unix_seconds) { return iso_time_ms(unix_seconds * 1000); }

}  // namespace kestrium::account
