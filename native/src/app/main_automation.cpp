// The app as end-to-end tests drive it. Never installed: it allows
// WebDriver automation and takes the relays' origins from the environment
// (KESTRIUM_TEST_PROVIDER_ORIGIN, KESTRIUM_TEST_COURTLISTENER_ORIGIN), so
// tests reach stand-ins instead of the real services.
#include <cstdlib>
#include <string>

#include "app/build_config.h"
#include "app/startup.h"

namespace {

std::string setting(const char* name, const char* fallback) {
    const char* value = std::getenv(name);
    return value && *value ? value : fallback;
}

}  // namespace

int main() {
    const std::string provider = setting("KESTRIUM_TEST_PROVIDER_ORIGIN", kestrium::build_config::digitalocean_origin);
    kestrium::RelayEndpoints endpoints{
        provider,
        setting("KESTRIUM_TEST_PROVIDER_ORIGIN", kestrium::build_config::vercel_origin),
        kestrium::build_config::digitalocean_key_prefix,
        kestrium::build_config::vercel_key_prefix,
        setting("KESTRIUM_TEST_COURTLISTENER_ORIGIN", kestrium::build_config::courtlistener_origin),
        kestrium::build_config::courtlistener_domain};
    return kestrium::run_kestrium({.automation = true, .endpoints = endpoints});
}
