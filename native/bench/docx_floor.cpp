// The floor the Word engine's commands are measured against: only the ZIP
// work on the document part, through the same libzip and zlib the engine
// uses, and the file read and written the way the command-line tool does.
//
//   docx_floor inflate FILE.docx                  inflates word/document.xml
//   docx_floor inflate-deflate FILE.docx OUT.docx  and writes it into a new
//                                                 package (Deflate level 6)
#include <cstdio>
#include <cstring>
#include <string>

#include "docx/reader.h"
#include "docx/zip_package.h"
#include "package_file.h"

int main(int argc, char** argv) {
    using namespace kestrium::docx;
    const bool deflate = argc == 4 && std::strcmp(argv[1], "inflate-deflate") == 0;
    if (!deflate && !(argc == 3 && std::strcmp(argv[1], "inflate") == 0)) {
        std::fputs("usage: docx_floor inflate FILE.docx | inflate-deflate FILE.docx OUT.docx\n", stderr);
        return 2;
    }
    std::string problem;
    const auto bytes = kestrium::docx_tool::read_package_file(argv[2], problem);
    auto package = bytes ? ZipPackage::open(*bytes) : std::nullopt;
    if (!package) return 1;
    auto document = package->read("word/document.xml", kMaxDocumentPartBytes);
    if (document.status != ZipPackage::EntryStatus::ok) return 1;
    if (!deflate) return document.bytes.empty() ? 1 : 0;
    const auto written = write_package({{"word/document.xml", std::move(document.bytes)}});
    return written && kestrium::docx_tool::write_file(argv[3], *written) ? 0 : 1;
}
