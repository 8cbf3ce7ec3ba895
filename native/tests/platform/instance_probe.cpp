// A start of the app as far as the instance check goes: claims the given
// identifier and says what it became ("first" or "handed over").
#include <cstdio>

#include "platform/single_instance.h"

int main(int argc, char** argv) {
    if (argc != 2) return 2;
    const auto instance = kestrium::platform::claim_instance(argv[1], [] {});
    std::puts(instance.role == kestrium::platform::InstanceRole::first ? "first" : "handed over");
    return 0;
}
