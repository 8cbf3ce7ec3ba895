// A stand-in for the providers' chat-completion services, for the offline
// demo and end-to-end tests.
//   kestrium-provider-stand-in PORT KEY [KEY...] [--script FILE]
#include <cstdio>
#include <cstdlib>
#include <string>

#include "provider/provider_stand_in.h"

int main(int argc, char** argv) {
    std::vector<std::string> keys;
    std::string script;
    for (int i = 2; i < argc; ++i) {
        const std::string argument = argv[i];
        if (argument == "--script" && i + 1 < argc) {
            script = argv[++i];
        } else {
            keys.push_back(argument);
        }
    }
    if (argc < 3 || keys.empty()) {
        std::fputs("usage: kestrium-provider-stand-in PORT KEY [KEY...] [--script FILE]\n", stderr);
        return 2;
    }
    // Enough workers for a few hundred streams at once (the proxy benchmark).
    kestrium::stand_ins::ProviderStandIn provider(keys, 320);
    if (!script.empty()) {
        std::string error;
        auto rules = kestrium::stand_ins::ProviderStandIn::load_rules(script, error);
        if (!rules) {
            std::fprintf(stderr, "%s\n", error.c_str());
            return 2;
        }
        provider.rules(std::move(*rules));
    }
    return provider.serve(std::atoi(argv[1])) ? 0 : 1;
}
