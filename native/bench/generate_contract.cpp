// Writes the generated contract the Word engine's benchmarks read, so the
// command-line tool can be timed on it as a whole process.
//
//   generate_contract [--numbered] PARAGRAPHS OUT.docx [SEED]
//
// --numbered adds the numbering and styles parts, so that every paragraph
// has a clause number to work out.
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>

#include "contract_generator.h"

int main(int argc, char** argv) {
    const bool numbered = argc > 1 && std::strcmp(argv[1], "--numbered") == 0;
    if (numbered) {
        --argc;
        ++argv;
    }
    if (argc < 3 || argc > 4) {
        std::fputs("usage: generate_contract [--numbered] PARAGRAPHS OUT.docx [SEED]\n", stderr);
        return 2;
    }
    const auto contract = kestrium::bench::generate_contract(
        std::strtoul(argv[1], nullptr, 10), argc == 4 ? static_cast<unsigned>(std::strtoul(argv[3], nullptr, 10)) : 1,
        numbered);
    std::ofstream out(argv[2], std::ios::binary | std::ios::trunc);
    out.write(contract.package.data(), static_cast<std::streamsize>(contract.package.size()));
    out.close();
    if (!out) {
        std::fprintf(stderr, "could not write %s\n", argv[2]);
        return 1;
    }
    std::printf("%zu paragraphs: package %zu bytes, word/document.xml %zu bytes\n", std::strtoul(argv[1], nullptr, 10),
                contract.package.size(), contract.document_bytes);
    return 0;
}
