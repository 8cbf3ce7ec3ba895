// A later start of the app on Windows, as far as the instance check goes:
// claims the identifier with the files it was given and says what it became
// ("first" or "handed over").
#include <cstdio>
#include <vector>

#include "platform/single_instance.h"
#include "platform/windows_text.h"

int wmain(int argc, wchar_t** argv) {
    if (argc < 2) return 2;
    std::vector<std::filesystem::path> files;
    for (int i = 2; i < argc; ++i) files.emplace_back(argv[i]);
    const auto instance = kestrium::platform::claim_instance(kestrium::platform::narrow(argv[1]), files, [](auto) {});
    std::puts(instance.role == kestrium::platform::InstanceRole::first ? "first" : "handed over");
    return 0;
}
