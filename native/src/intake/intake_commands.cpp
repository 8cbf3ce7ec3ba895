#include "intake/intake_commands.h"

#include <algorithm>
#include <cstddef>
#include <thread>

#include "foundation/base64.h"

namespace kestrium {
namespace {

constexpr std::size_t kMaxPageImages = 60;
constexpr std::size_t kMaxImageBytes = 25 * 1024 * 1024;

constexpr const char* kUnreadableImage = "Could not read that image.";

// Holds one of the reading slots for as long as it lives.
class Slot {
public:
    explicit Slot(std::counting_semaphore<1024>& slots) : slots_(slots) { slots_.acquire(); }
    ~Slot() { slots_.release(); }
    Slot(const Slot&) = delete;
    Slot& operator=(const Slot&) = delete;

private:
    std::counting_semaphore<1024>& slots_;
};

}  // namespace

PageReading::PageReading(std::unique_ptr<platform::TextRecognizer> recognizer_in, std::size_t at_once)
    : recognizer(std::move(recognizer_in)),
      slots(static_cast<std::ptrdiff_t>(std::clamp<std::size_t>(at_once, 1, 1024))) {}

std::size_t pages_read_at_once() { return std::max(1U, std::thread::hardware_concurrency()); }

Result<json> take_shared_file(Pending& pending) {
    auto taken = pending.slot.with([](std::optional<FilePayload>& slot) {
        std::optional<FilePayload> payload = std::move(slot);
        slot.reset();
        return payload;
    });
    if (!taken || !*taken) return json(nullptr);
    const FilePayload& payload = **taken;
    return json{{"name", payload.name}, {"bytes_b64", payload.bytes_b64}};
}

Result<json> recognize_text(const std::vector<std::string>& images_b64, PageReading& reading) {
    if (images_b64.size() > kMaxPageImages) return fail("That's more than 60 pages. Split the document and try again.");
    // Every image is checked before any is read: a bad last page fails the
    // call at once rather than after minutes of reading.
    for (const auto& image_b64 : images_b64) {
        const auto size = base64::decoded_size(image_b64);
        if (!size) return fail(kUnreadableImage);
        if (*size > kMaxImageBytes) return fail("That page image is too large.");
    }
    json pages = json::array();
    for (const auto& image_b64 : images_b64) {
        const auto image = base64::decode(image_b64);
        if (!image) return fail(kUnreadableImage);
        platform::TextRecognizer::Read read;
        {
            Slot slot(reading.slots);
            read = reading.recognizer->recognize(*image);
        }
        switch (read.status) {
            case platform::TextRecognizer::Status::ok:
                pages.push_back(std::move(read.lines));
                break;
            case platform::TextRecognizer::Status::unreadable_image:
                return fail(kUnreadableImage);
            case platform::TextRecognizer::Status::unavailable:
                return fail(platform::missing_recognizer_text());
        }
    }
    return pages;
}

}  // namespace kestrium
