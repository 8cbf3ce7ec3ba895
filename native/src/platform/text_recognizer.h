#pragma once

#include <atomic>
#include <chrono>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

namespace kestrium::platform {

// Reads the printed text on a photographed or scanned page.
class TextRecognizer {
public:
    enum class Status { ok, unreadable_image, unavailable, stopped };
    // A picture already checked by its header: a JPEG or PNG whose decoded
    // size (after the JPEG decoder's own reduction by 1, 2, 4 or 8) is
    // width x height and within what the caller allows.
    struct Picture {
        enum class Format { jpeg, png };
        std::string_view bytes;
        Format format = Format::png;
        int reduction = 1;
        std::uint32_t width = 0;
        std::uint32_t height = 0;
    };
    struct Read {
        Status status = Status::unavailable;
        // One entry per printed line, top to bottom and column by column, with
        // an empty entry where one paragraph ends and the next begins. Empty
        // when the page holds nothing readable.
        std::vector<std::string> lines;
    };

    virtual ~TextRecognizer() = default;
    // Decodes the picture with its own format's reader alone (never by
    // guessing from the content) and reads it. Once stop is set the reading
    // ends early with Status::stopped. Safe to call from several threads at
    // once; each call reads one page.
    virtual Read recognize(const Picture& picture, const std::atomic<bool>& stop) = 0;
    // Loaded engines kept for the next page (each holds its model's tens of
    // megabytes); none once the recogniser has been idle for a while.
    virtual std::size_t engines_kept() const { return 0; }
};

// How long engines are kept after the last page: a scan's pages follow one
// another within a second, a new scan is a new task for the user.
constexpr std::chrono::milliseconds kKeepEnginesIdle{30'000};

// Tesseract with its English model on Linux.
std::unique_ptr<TextRecognizer> make_system_text_recognizer(std::chrono::milliseconds keep_idle = kKeepEnginesIdle);

// What the user is told when the recognizer is unavailable: what to install
// on this system to bring it back.
const char* missing_recognizer_text();

}  // namespace kestrium::platform
