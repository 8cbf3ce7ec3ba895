#include "service.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <ctime>

#include "crypto.h"

namespace kestrium::account {
namespace {

// The master key: 32 random bytes written once with O_EXCL and mode 0600.
std::string load_or_create_master_key(const std::filesystem::path& file) {
    for (int attempt = 0; attempt < 2; ++attempt) {
        const int existing = ::open(file.c_str(), O_RDONLY | O_CLOEXEC);
        if (existing >= 0) {
            std::string key(64, '\0');
            const ssize_t read = ::read(existing, key.data(), key.size());
            ::close(existing);
            if (read != 64) throw DatabaseError("the key file " + file.string() + " is damaged");
            return key;
        }
        const int created = ::open(file.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0600);
        if (created < 0) continue;  // another process made it first
        const std::string key = hex(random_bytes(32));
        const bool written =
            ::write(created, key.data(), key.size()) == static_cast<ssize_t>(key.size()) && ::fsync(created) == 0;
        ::close(created);
        if (!written) throw DatabaseError("could not write the key file " + file.string());
        return key;
    }
    throw DatabaseError("could not create the key file " + file.string());
}

}  // namespace

std::string Service::digest(std::string_view purpose, std::string_view value) const {
    return hex(hmac_sha256(digest_key, std::string(purpose) + '\n' + std::string(value)));
}

std::unique_ptr<Service> open_service(const ServiceConfig& config, std::unique_ptr<Mailer> mailer) {
    // Everything the service writes (database, journal, key, outbox) is
    // for its own user only.
    ::umask(077);
    std::filesystem::create_directories(config.data_folder);
    ::chmod(config.data_folder.c_str(), 0700);
    auto service = std::make_unique<Service>();
    service->config = config;
    const std::string master = load_or_create_master_key(config.data_folder / "service.key");
    service->token_key = hmac_sha256(master, "access tokens");
    service->digest_key = hmac_sha256(master, "stored digests");
    service->database = std::make_unique<Database>(config.data_folder / "account.db");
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
    std::snprintf(text, sizeof text, "%04d-%02d-%02dT%02d:%02d:%02d.%03dZ", parts.tm_year + 1900, parts.tm_mon + 1,
                  parts.tm_mday, parts.tm_hour, parts.tm_min, parts.tm_sec, static_cast<int>(unix_ms % 1000));
    return text;
}

std::string iso_time(std::int64_t unix_seconds) { return iso_time_ms(unix_seconds * 1000); }

}  // namespace kestrium::account
