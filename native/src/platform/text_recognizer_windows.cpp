// No text recogniser on Windows yet: Tesseract and Leptonica are not among
// Debian's mingw packages, and building them (with libpng, libjpeg, libtiff)
// from source packages is work of its own. The page is told plainly instead
// of failing as if something were broken.
#include "platform/text_recognizer.h"

namespace kestrium::platform {
namespace {

class NotOnWindows final : public TextRecognizer {
public:
    Read recognize(std::string_view) override { return {Status::not_on_this_system, {}}; }
};

}  // namespace

std::unique_ptr<TextRecognizer> make_system_text_recognizer() { return std::make_unique<NotOnWindows>(); }

}  // namespace kestrium::platform
