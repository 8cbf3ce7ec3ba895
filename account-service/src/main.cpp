// The account service.
//   kestrium-account                         serve, configured by KESTRIUM_ACCOUNT_* variables
//   kestrium-account legal-hold EMAIL on|off flag or clear an account's legal hold
#include <csignal>
#include <cstdio>
#include <cstring>
#include <string>

#include "account_server.h"
#include "users.h"

namespace {

// A signal handler receives nothing but the signal number, so the server it has to stop is reached
// through this global. It stays null until the server is bound.
kestrium::account::AccountServer* running = nullptr;

void stop_on_signal(int) {
    if (running) running->stop();
}

// The result becomes the exit code of the process: 2 for wrong usage, 1 when no account was
// changed, 0 when the hold was set or cleared.
int set_legal_hold(kestrium::account::Service& service, const std::string& email, const std::string& state) {
    // Checked before the database is used, because the comparison below would take a mistyped "On"
    // for off and clear the hold.
    if (state != "on" && state != "off") {
        std::fputs("usage: kestrium-account legal-hold EMAIL on|off\n", stderr);
        return 2;
    }
    const bool changed = service.database->use([&](kestrium::account::Connection& connection) {
        return kestrium::account::set_legal_hold(connection, email, state == "on");
    });
    if (!changed) {
        std::fprintf(stderr, "No account uses %s.\n", email.c_str());
        return 1;
    }
    std::printf("Legal hold %s for %s.\n", state.c_str(), email.c_str());
    return 0;
}

}  // namespace

int main(int argc, char** argv) {
    using namespace kestrium::account;
    auto config = config_from_environment();
    if (!config) {
        std::fprintf(stderr, "%s\n", config.error().c_str());
        return 2;
    }
    std::unique_ptr<Service> service;
    try {
        service = open_service(*config, nullptr);
    } catch (const std::exception& e) {
        std::fprintf(stderr, "The account service could not start: %s\n", e.what());
        return 1;
    }
    if (argc == 4 && std::strcmp(argv[1], "legal-hold") == 0) return set_legal_hold(*service, argv[2], argv[3]);
    if (argc != 1) {
        std::fputs("usage: kestrium-account [legal-hold EMAIL on|off]\n", stderr);
        return 2;
    }

    AccountServer server(*service);
    if (!server.bind()) {
        std::fprintf(stderr,
                     "The account service could not listen on %s:%d: the address is in use or not available (%s)\n",
                     config->host.c_str(), config->port, server.bind_problem().c_str());
        return 1;
    }
    running = &server;
    std::signal(SIGINT, stop_on_signal);
    std::signal(SIGTERM, stop_on_signal);
    std::printf("Kestrium account service on http://%s:%d (data in %s)\n", config->host.c_str(), server.port(),
                config->database_url.empty() ? config->data_folder.c_str() : "PostgreSQL");
    std::printf("Accept queue: %d connections; password hashing: %d at once.\n", config->listen_backlog,
                hashing_slot_count());
    if (config->upstream_url.empty()) {
        std::printf("No AI provider is configured: the inference proxy answers 503.\n");
    } else {
        std::printf("Inference proxy forwards to %s\n", without_credentials(config->upstream_url).c_str());
    }
    if (config->smtp_url.empty())
        std::printf("No SMTP server is configured: mail (with its codes) is written to %s, one file per mail.\n",
                    (config->data_folder / "outbox").c_str());
    std::fflush(stdout);
    return server.listen() ? 0 : 1;
}
