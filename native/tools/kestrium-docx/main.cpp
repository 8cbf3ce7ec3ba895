// Command-line access to the Word engine.
//
//   kestrium-docx parse FILE.docx    prints the parsed document as JSON
//
// On failure the engine's message goes to stderr and the exit code is 1.
#include <cstdio>
#include <fstream>
#include <iostream>
#include <iterator>
#include <string>
#include <string_view>

#include "docx/reader.h"
#include "docx/zip_package.h"

namespace {

int usage() {
    std::fputs("usage: kestrium-docx parse FILE.docx\n", stderr);
    return 2;
}

int failure(const std::string& message) {
    std::fprintf(stderr, "%s\n", message.c_str());
    return 1;
}

int parse(const char* path) {
    std::ifstream in(path, std::ios::binary);
    if (!in) return failure("could not read that file");
    in.seekg(0, std::ios::end);
    const auto size = static_cast<std::size_t>(in.tellg());
    // Same limit as the app, and checked before reading the file in.
    if (size > kestrium::docx::kMaxPackageBytes) return failure("That file is larger than 25 MB.");
    in.seekg(0);
    const std::string bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    const auto parsed = kestrium::docx::read_docx(bytes);
    if (!parsed) return failure(parsed.error());
    std::cout << parsed->dump(-1, ' ', false, kestrium::json::error_handler_t::replace) << '\n';
    return std::cout.good() ? 0 : 1;
}

}  // namespace

int main(int argc, char** argv) {
    if (argc < 2) return usage();
    const std::string_view command = argv[1];
    if (command == "parse" && argc == 3) return parse(argv[2]);
    return usage();
}
