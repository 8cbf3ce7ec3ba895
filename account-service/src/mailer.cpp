#include "mailer.h"

#include <curl/curl.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>

#include "crypto.h"

namespace kestrium::account {
namespace {

// Header lines end in CRLF, and the empty line after the last one is what separates them from the
// body.
std::string message_text(const std::string& from, const Mail& mail) {
    return "From: " + from + "\r\nTo: " + mail.to + "\r\nSubject: " + mail.subject +
           "\r\nMIME-Version: 1.0\r\nContent-Type: text/plain; charset=utf-8\r\n\r\n" + mail.body + "\r\n";
}

class OutboxMailer final : public Mailer {
public:
    explicit OutboxMailer(std::filesystem::path folder) : folder_(std::move(folder)) {}

    bool send(const Mail& mail) override {
        std::error_code error;
        std::filesystem::create_directories(folder_, error);
        // The folder itself, never a link in its place, and ours alone
        // whatever mode an earlier version or a hand left on it; the file is
        // then made inside exactly this folder.
        const int folder = ::open(folder_.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
        if (folder < 0) return false;
        struct stat status {};
        if (::fstat(folder, &status) != 0 || status.st_uid != ::geteuid() || ::fchmod(folder, 0700) != 0) {
            ::close(folder);
            return false;
        }
        const auto millis =
            std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::system_clock::now().time_since_epoch())
                .count();
        const std::string name = std::to_string(millis) + "-" + std::to_string(++sequence_) + ".eml";
        const std::string text = message_text("Kestrium <no-reply@kestrium.local>", mail);
        // The mail holds sign-up and reset codes: it goes to this file alone,
        // never to the console, which a packaged service sends to the journal
        // that every administrator can read.
        const int fd = ::openat(folder, name.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC | O_NOFOLLOW, 0600);
        if (fd < 0) {
            ::close(folder);
            return false;
        }
        // The umask may be looser when the service is embedded in a test.
        const bool written =
            ::fchmod(fd, 0600) == 0 && ::write(fd, text.data(), text.size()) == static_cast<ssize_t>(text.size());
        ::close(fd);
        if (!written) ::unlinkat(folder, name.c_str(), 0);
        ::close(folder);
        return written;
    }

private:
    std::filesystem::path folder_;
    std::atomic<unsigned> sequence_{0};
};

class SmtpMailer final : public Mailer {
public:
    explicit SmtpMailer(const ServiceConfig& config) : config_(config) {}

    bool send(const Mail& mail) override {
        CURL* curl = curl_easy_init();
        if (!curl) return false;
        const std::string text = message_text(config_.mail_from, mail);
        std::size_t offset = 0;
        struct Reader {
            const std::string* text;
            std::size_t* offset;
        } reader{&text, &offset};
        // The plus turns the captureless lambda into the plain function pointer libcurl needs, so
        // the state travels through user. Returning 0 ends the message: a 100-byte text read
        // through a 64-byte buffer gives 64, then 36, then 0.
        auto read = +[](char* buffer, size_t size, size_t count, void* user) -> size_t {
            auto* source = static_cast<Reader*>(user);
            const size_t amount = std::min(size * count, source->text->size() - *source->offset);
            std::copy_n(source->text->data() + *source->offset, amount, buffer);
            *source->offset += amount;
            return amount;
        };
        const std::string from = address_of(config_.mail_from);
        const std::string to = "<" + mail.to + ">";
        curl_slist* recipients = curl_slist_append(nullptr, to.c_str());
        curl_easy_setopt(curl, CURLOPT_URL, config_.smtp_url.c_str());
        // Keeps libcurl from using signals for its timeouts, which would disturb a program with
        // several threads.
        curl_easy_setopt(curl, CURLOPT_NOSIGNAL, 1L);
        // CURLUSESSL_ALL makes the transfer fail when the connection cannot be encrypted, rather
        // than going on in plain text.
        curl_easy_setopt(curl, CURLOPT_USE_SSL, static_cast<long>(CURLUSESSL_ALL));
        if (config_.smtp_url.starts_with("smtp://127.0.0.1") || config_.smtp_url.starts_with("smtp://localhost")) {
            curl_easy_setopt(curl, CURLOPT_USE_SSL, static_cast<long>(CURLUSESSL_TRY));
        }
        if (!config_.smtp_user.empty()) {
            curl_easy_setopt(curl, CURLOPT_USERNAME, config_.smtp_user.c_str());
            curl_easy_setopt(curl, CURLOPT_PASSWORD, config_.smtp_password.c_str());
        }
        curl_easy_setopt(curl, CURLOPT_MAIL_FROM, from.c_str());
        curl_easy_setopt(curl, CURLOPT_MAIL_RCPT, recipients);
        curl_easy_setopt(curl, CURLOPT_READFUNCTION, read);
        curl_easy_setopt(curl, CURLOPT_READDATA, &reader);
        curl_easy_setopt(curl, CURLOPT_UPLOAD, 1L);
        curl_easy_setopt(curl, CURLOPT_CONNECTTIMEOUT, 10L);
        // Covers the whole transfer, connecting included, so a stalled server holds the caller for
        // about 30 seconds at most.
        curl_easy_setopt(curl, CURLOPT_TIMEOUT, 30L);
        const CURLcode result = curl_easy_perform(curl);
        // libcurl keeps a pointer to this list instead of copying it, so it may be freed only
        // after the transfer.
        curl_slist_free_all(recipients);
        curl_easy_cleanup(curl);
        if (result != CURLE_OK)
            std::fprintf(stderr, "mail to a user could not be sent: %s\n", curl_easy_strerror(result));
        return result == CURLE_OK;
    }

private:
    // Both "Name <box@host>" and a bare "box@host" give "<box@host>". When there is no opening
    // bracket, the second search starts at npos and finds nothing either.
    static std::string address_of(const std::string& from) {
        const auto open = from.find('<');
        const auto close = from.find('>', open);
        return open != std::string::npos && close != std::string::npos ? from.substr(open, close - open + 1)
                                                                       : "<" + from + ">";
    }

    // A copy, so the mailer does not depend on how long the caller's configuration lives.
    ServiceConfig config_;
};

}  // namespace

std::unique_ptr<Mailer> make_outbox_mailer(const std::filesystem::path& folder) {
    return std::make_unique<OutboxMailer>(folder);
}

std::unique_ptr<Mailer> make_mailer(const ServiceConfig& config) {
    if (!config.smtp_url.empty()) return std::make_unique<SmtpMailer>(config);
    return make_outbox_mailer(config.data_folder / "outbox");
}

}  // namespace kestrium::account
