#pragma once

#include <optional>

#include "ownkey/relay_endpoints.h"

namespace kestrium {

struct StartOptions {
    // Tests only: the window may be driven by WebKitWebDriver.
    bool automation = false;
    // Tests only: the relays talk to stand-ins instead of the real services.
    std::optional<RelayEndpoints> endpoints;
};

// Starts the desktop app and runs it until its window closes. Returns the
// process exit code when the app could not be built.
int run_kestrium(const StartOptions& options);

}  // namespace kestrium
