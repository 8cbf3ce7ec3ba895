// One picture file through recognize_text, as the app reads a page, in a
// process of its own so that its peak memory is the reading's alone. Prints
// the outcome ("read N lines" or the refusal) and, on a second line, the
// process's peak resident memory in KiB (VmHWM: this program's own, which
// the rusage of its parent would mix with the parent's memory before exec).
//   picture_probe FILE
#include <cstdio>
#include <fstream>
#include <iterator>
#include <string>

#include "foundation/base64.h"
#include "intake/intake_commands.h"

int main(int argc, char** argv) {
    if (argc != 2) return 2;
    std::ifstream in(argv[1], std::ios::binary);
    const std::string bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    std::vector<std::string> images{kestrium::base64::encode(bytes)};
    kestrium::PageReading reading(kestrium::platform::make_system_text_recognizer(), 1);
    const auto pages = kestrium::recognize_text(images, "probe", reading);
    if (!pages) {
        std::printf("%s\n", pages.error().c_str());
    } else {
        std::printf("read %zu lines\n", pages.value().at(0).size());
    }
    std::ifstream status("/proc/self/status");
    for (std::string line; std::getline(status, line);) {
        if (line.starts_with("VmHWM:")) std::printf("%ld\n", std::stol(line.substr(6)));
    }
    return 0;
}
