#pragma once

#include <filesystem>
#include <memory>
#include <string>

#include "service_config.h"

namespace kestrium::account {

struct Mail {
    std::string to;
    std::string subject;
    std::string body;
};

class Mailer {
public:
    virtual ~Mailer() = default;
    // False when the mail could not be handed over.
    virtual bool send(const Mail& mail) = 0;
};

// SMTP when configured; otherwise the outbox folder in the data folder, one
// private file (0600) per mail, which is how someone running the service on
// their own machine reads their codes. Mail is never printed.
std::unique_ptr<Mailer> make_mailer(const ServiceConfig& config);
std::unique_ptr<Mailer> make_outbox_mailer(const std::filesystem::path& folder);

}  // namespace kestrium::account
