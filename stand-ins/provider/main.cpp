// A stand-in for the providers' chat-completion services, for the offline
// demo and end-to-end tests.
//   kestrium-provider-stand-in PORT KEY [KEY...]
#include <cstdio>
#include <cstdlib>

#include "provider/provider_stand_in.h"

int main(int argc, char** argv) {
    if (argc < 3) {
        std::fputs("usage: kestrium-provider-stand-in PORT KEY [KEY...]\n", stderr);
        return 2;
    }
    kestrium::stand_ins::ProviderStandIn provider(std::vector<std::string>(argv + 2, argv + argc));
    return provider.serve(std::atoi(argv[1])) ? 0 : 1;
}
