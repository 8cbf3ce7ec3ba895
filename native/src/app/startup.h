#pragma once

#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <string>

#include "ownkey/relay_endpoints.h"
#include "platform/dialogs.h"
#include "platform/opener.h"

namespace kestrium {

struct StartOptions {
    // A document to attach on home, as if it had been dropped there.
    std::optional<std::filesystem::path> open_file;
    // Tests only: the window may be driven by WebKitWebDriver.
    bool automation = false;
    // Tests only: the relays talk to stand-ins instead of the real services.
    std::optional<RelayEndpoints> endpoints;
    // Tests only: dialogs and an opener that need no one at the screen.
    std::function<std::unique_ptr<platform::Opener>()> opener;
    std::function<std::unique_ptr<platform::Dialogs>()> dialogs;
};

// Starts the desktop app and runs it until its window closes. Returns the
// process exit code when the app could not be built, or 0 at once when the
// app already runs in this session (its window is brought forward instead).
int run_kestrium(const StartOptions& options);

// kestrium --help: the usage, and which account service this installation
// signs in to and how to name another.
std::string command_line_help();

}  // namespace kestrium
