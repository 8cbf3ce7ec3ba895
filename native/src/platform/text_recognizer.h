#pragma once

#include <memory>
#include <string>
#include <string_view>
#include <vector>

namespace kestrium::platform {

// Reads the printed text on a photographed or scanned page.
class TextRecognizer {
public:
    // not_on_this_system: this build has no recogniser (Windows, for now).
    enum class Status { ok, unreadable_image, unavailable, not_on_this_system };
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

// Tesseract with its English model on Linux; on Windows, one that answers
// not_on_this_system.
std::unique_ptr<TextRecognizer> make_system_text_recognizer();

inline constexpr const char* kTextRecognitionNotHere =
    "Reading text from photographed pages is not on Windows yet. Open the document itself, or paste its text.";

}  // namespace kestrium::platform
