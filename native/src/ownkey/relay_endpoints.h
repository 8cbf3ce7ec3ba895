#pragma once

#include <string>

namespace kestrium {

// Where the relays send requests, fixed by the build; tests point them at
// stand-ins on the loopback interface.
struct RelayEndpoints {
    std::string digitalocean_origin;  // "https://…", no trailing "/"
    std::string vercel_origin;
    std::string digitalocean_key_prefix;  // how each provider begins its keys
    std::string vercel_key_prefix;
    std::string courtlistener_origin;  // requests must start with this and "/"
    std::string courtlistener_domain;  // named in the refusal message
};

}  // namespace kestrium
