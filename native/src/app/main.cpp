// kestrium [FILE]: starts the app; FILE (.docx or .pdf) is attached on home.
#include <cstdio>
#include <string_view>

#include "app/build_config.h"
#include "app/startup.h"

int main(int argc, char** argv) {
    kestrium::StartOptions options;
    const std::string_view first = argc == 2 ? std::string_view(argv[1]) : std::string_view();
    if (first == "--help" || first == "-h") return std::fputs(kestrium::command_line_help().c_str(), stdout) < 0;
    if (first == "--version") return std::printf("kestrium %s\n", kestrium::build_config::version) < 0;
    if (argc > 2 || first.starts_with("-")) {
        std::fputs("usage: kestrium [FILE]\n       kestrium --help | --version\n", stderr);
        return 2;
    }
    if (argc == 2) options.open_file = argv[1];
    return kestrium::run_kestrium(options);
}
