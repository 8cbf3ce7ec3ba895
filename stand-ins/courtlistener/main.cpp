// A stand-in for CourtListener's REST API, for the offline demo and
// end-to-end tests.
//   kestrium-courtlistener-stand-in PORT TOKEN
#include <cstdio>
#include <cstdlib>

#include "courtlistener/courtlistener_stand_in.h"

int main(int argc, char** argv) {
    if (argc != 3) {
        std::fputs("usage: kestrium-courtlistener-stand-in PORT TOKEN\n", stderr);
        return 2;
    }
    kestrium::stand_ins::CourtListenerStandIn courtlistener(argv[2]);
    return courtlistener.serve(std::atoi(argv[1])) ? 0 : 1;
}
