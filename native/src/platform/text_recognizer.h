#pragma once

#include <memory>
#include <string>
#include <string_view>
#include <vector>

namespace kestrium::platform {

// Reads the printed text on a photographed or scanned page.
class TextRecognizer {
public:
    enum class Status { ok, unreadable_image, unavailable };
    struct Read {
        Status status = Status::unavailable;
        // One entry per printed line, top to bottom and column by column, with
        // an empty entry where one paragraph ends and the next begins. Empty
        // when the page holds nothing readable.
        std::vector<std::string> lines;
    };

    virtual ~TextRecognizer() = default;
    // image: the encoded bytes of a JPEG or PNG picture. Safe to call from
    // several threads at once; each call reads one page.
    virtual Read recognize(std::string_view image) = 0;
};

// Tesseract with its English model on Linux.
std::unique_ptr<TextRecognizer> make_system_text_recognizer();

// What the user is told when the recognizer is unavailable: what to install
// on this system to bring it back.
const char* missing_recognizer_text();

}  // namespace kestrium::platform
