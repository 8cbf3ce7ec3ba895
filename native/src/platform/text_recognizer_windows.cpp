// No text recogniser on Windows yet: Tesseract and Leptonica are not among
// Debian's mingw packages, and building them (with libpng, libjpeg, libtiff)
// from source packages is work of its own. Every page is answered
// unavailable, and the page is told plainly why.
#include "platform/text_recognizer.h"

namespace kestrium::platform {
namespace {

class NotOnWindows final : public TextRecognizer {
public:
    Read recognize(const Picture&, const std::atomic<bool>&) override { return {Status::unavailable, {}}; }
};

}  // namespace

std::unique_ptr<TextRecognizer> make_system_text_recognizer(std::chrono::milliseconds) {
    return std::make_unique<NotOnWindows>();
}

const char* missing_recognizer_text() {
    return "Reading text from photographed pages is not on Windows yet. Open the document itself, or paste its "
           "text.";
}

}  // namespace kestrium::platform
