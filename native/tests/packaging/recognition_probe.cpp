// The package test's page reader, built beside the packages:
//   recognition_probe render PAGE.png   prints a page of known text, scanned
//                                       sideways, as a scanner would
//   recognition_probe read PAGE.png     reads it with the app's recognizer
// Run with "read" inside a root that holds only the package's dependencies,
// it finds out whether the installed system brings the recognition models.
// "read" exits 0 when the known words came back, 3 when recognition is
// unavailable (the text the user would see is printed), 1 otherwise.
#include <atomic>
#include <cstdio>
#include <fstream>
#include <iostream>
#include <sstream>
#include <string>

#include "intake/picture_header.h"
#include "platform/text_recognizer.h"
#include "support/rendered_page.h"

namespace {

const char* const kClause =
    "3. Governing Law. This Agreement is governed by the laws of the State of Delaware, without regard to its "
    "conflict of laws principles.";

}  // namespace

int main(int argc, char** argv) {
    if (argc != 3) {
        std::fputs("usage: recognition_probe render|read PAGE.png\n", stderr);
        return 2;
    }
    const std::string mode = argv[1];
    if (mode == "render") {
        using kestrium::testing::PageLook;
        std::ofstream(argv[2], std::ios::binary)
            << kestrium::testing::rendered_page_png({{kClause}, 6.5, 2, 11, PageLook::turned});
        return 0;
    }
    if (mode != "read") return 2;
    std::ifstream file(argv[2], std::ios::binary);
    std::stringstream bytes;
    bytes << file.rdbuf();
    // As the app reads a page: its header planned first, then decoded as planned.
    const std::string image = bytes.str();
    const auto plan = kestrium::plan_decoding(image);
    if (!plan) {
        std::cout << plan.error() << "\n";
        return 1;
    }
    using Picture = kestrium::platform::TextRecognizer::Picture;
    const Picture picture{image,
                          plan->format == kestrium::PictureFormat::jpeg ? Picture::Format::jpeg : Picture::Format::png,
                          plan->reduction, plan->width, plan->height};
    const std::atomic<bool> stop{false};
    const auto read = kestrium::platform::make_system_text_recognizer()->recognize(picture, stop);
    if (read.status == kestrium::platform::TextRecognizer::Status::unavailable) {
        std::cout << kestrium::platform::missing_recognizer_text() << "\n";
        return 3;
    }
    std::string text;
    for (const auto& line : read.lines) text += line + " ";
    std::cout << text << "\n";
    return text.find("Governing Law") != std::string::npos && text.find("Delaware") != std::string::npos ? 0 : 1;
}
