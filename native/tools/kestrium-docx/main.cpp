// Command-line access to the Word engine.
//
//   kestrium-docx parse FILE.docx                 prints the parsed document as JSON
//   kestrium-docx redline SPEC.json -o OUT.docx   writes a redline; SPEC.json holds
//                                                 original, revised, comments, date
//
// On failure the engine's message goes to stderr and the exit code is 1.
#include <cstdio>
#include <fstream>
#include <iostream>
#include <iterator>
#include <string>
#include <string_view>

#include "bridge/arguments.h"
#include "docx/reader.h"
#include "docx/redline_writer.h"
#include "docx/zip_package.h"

namespace {

int usage() {
    std::fputs("usage: kestrium-docx parse FILE.docx\n"
               "       kestrium-docx redline SPEC.json -o OUT.docx\n",
               stderr);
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

// Fields are decoded as the bridge decodes command arguments.
template <class T>
bool take(const kestrium::json& spec, const char* key, T& out) {
    auto it = spec.find(key);
    return it != spec.end() && kestrium::decode_arg(*it, out, kestrium::DecodeContext{});
}

int redline(const char* spec_path, const char* out_path) {
    std::ifstream in(spec_path, std::ios::binary);
    if (!in) return failure("could not read that file");
    const auto spec = kestrium::json::parse(in, nullptr, false);
    kestrium::docx::RedlineRequest request;
    if (!spec.is_object() || !take(spec, "original", request.original) || !take(spec, "revised", request.revised) ||
        !take(spec, "comments", request.comments) || !take(spec, "date", request.date)) {
        return failure("SPEC.json must hold original, revised (arrays of strings), comments (strings or null) and date");
    }
    const auto package = kestrium::docx::write_redline(request);
    if (!package) return failure(package.error());
    std::ofstream out(out_path, std::ios::binary | std::ios::trunc);
    out.write(package->data(), static_cast<std::streamsize>(package->size()));
    out.close();
    return out ? 0 : failure("could not save the file");
}

}  // namespace

int main(int argc, char** argv) {
    if (argc < 2) return usage();
    const std::string_view command = argv[1];
    if (command == "parse" && argc == 3) return parse(argv[2]);
    if (command == "redline" && argc == 5 && std::string_view(argv[3]) == "-o") return redline(argv[2], argv[4]);
    return usage();
}
