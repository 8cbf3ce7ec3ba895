// kestrium [FILE]: starts the app; FILE (.docx or .pdf) is attached on home.
#include <cstdio>
#include <string_view>

#include "app/startup.h"

int main(int argc, char** argv) {
    kestrium::StartOptions options;
    if (argc > 2 || (argc == 2 && std::string_view(argv[1]).starts_with("-"))) {
        std::fputs("usage: kestrium [FILE]\n", stderr);
        return 2;
    }
    if (argc == 2) options.open_file = argv[1];
    return kestrium::run_kestrium(options);
}
