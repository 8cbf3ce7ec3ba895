#include "intake/intake_commands.h"

#include <algorithm>
#include <chrono>
#include <cstddef>
#include <thread>

#include "foundation/base64.h"
#include "intake/picture_header.h"

namespace kestrium {
namespace {

// The refusal text in recognize_text spells out this number, so the two must change together.
constexpr std::size_t kMaxPageImages = 60;
constexpr std::size_t kMaxImageBytes = 25 * 1024 * 1024;

constexpr const char* kUnreadableImage = "Could not read that image.";
// The page's own word for a reading it stopped; never shown.
constexpr const char* kStopped = "stopped";

constexpr std::size_t kKeptEarlyStops = 256;

// Holds one of the reading slots for as long as it lives, once it has one;
// a reading stopped while it waits never takes one.
class Slot {
public:
    Slot(std::counting_semaphore<1024>& slots, const std::atomic<bool>& stop) : slots_(slots) {
        while (!stop) {
            if (!slots_.try_acquire_for(std::chrono::milliseconds(50))) continue;
            if (!stop) {
                held_ = true;
            } else {
                slots_.release();
            }
            return;
        }
    }
    ~Slot() {
        if (held_) slots_.release();
    }
    bool held() const { return held_; }
    Slot(const Slot&) = delete;
    Slot& operator=(const Slot&) = delete;

private:
    std::counting_semaphore<1024>& slots_;
    bool held_ = false;
};

// The reading's stop flag, registered under its id while it runs.
class Registered {
public:
    Registered(PageReading& reading, std::string id) : reading_(reading), id_(std::move(id)) {
        std::lock_guard lock(reading_.mutex);
        auto& flag = reading_.stops[id_];
        // A set flag is a stop that came first and is this reading's; an
        // unset one belongs to an earlier reading under the same id, which
        // keeps its own.
        if (!flag || !*flag) flag = std::make_shared<std::atomic<bool>>(false);
        stop_ = flag;
    }
    ~Registered() {
        // Another reading may have taken the id since (a reloaded page counts
        // from one again): only this reading's own entry goes.
        std::lock_guard lock(reading_.mutex);
        const auto found = reading_.stops.find(id_);
        if (found != reading_.stops.end() && found->second == stop_) reading_.stops.erase(found);
    }
    const std::atomic<bool>& stop() const { return *stop_; }
    Registered(const Registered&) = delete;
    Registered& operator=(const Registered&) = delete;

private:
    PageReading& reading_;
    std::string id_;
    std::shared_ptr<std::atomic<bool>> stop_;
};

platform::TextRecognizer::Picture picture_of(const std::string& image, const DecodePlan& plan) {
    using Format = platform::TextRecognizer::Picture::Format;
    return {image, plan.format == PictureFormat::jpeg ? Format::jpeg : Format::png, plan.reduction, plan.width,
            plan.height};
}

}  // namespace

// Zero slots would block every read forever, and a count above 1024 breaks the semaphore's
// precondition: 0 becomes 1, 2000 becomes 1024.
PageReading::PageReading(std::unique_ptr<platform::TextRecognizer> recognizer_in, std::size_t at_once)
    : recognizer(std::move(recognizer_in)),
      slots(static_cast<std::ptrdiff_t>(std::clamp<std::size_t>(at_once, 1, 1024))) {}

// hardware_concurrency() may return 0 when the count is unknown.
std::size_t pages_read_at_once() { return std::max(1U, std::thread::hardware_concurrency()); }

Result<json> take_shared_file(Pending& pending) {
    auto taken = pending.slot.with([](std::optional<FilePayload>& slot) {
        std::optional<FilePayload> payload = std::move(slot);
        // A moved-from optional still holds a value; without the reset a second call would find a
        // hollow payload instead of null.
        slot.reset();
        return payload;
    });
    if (!taken || !*taken) return json(nullptr);
    const FilePayload& payload = **taken;
    return json{{"name", payload.name}, {"bytes_b64", payload.bytes_b64}};
}

Result<json> recognize_text(const std::vector<std::string>& images_b64, const std::string& request_id,
                            PageReading& reading) {
    if (images_b64.size() > kMaxPageImages) return fail("That's more than 60 pages. Split the document and try again.");
    // Every image is checked before any is read: a bad last page fails the
    // call at once rather than after minutes of reading. Its header decides
    // before its pixels are decoded, since their number (not the file's
    // size) is what fills memory.
    for (const auto& image_b64 : images_b64) {
        const auto size = base64::decoded_size(image_b64);
        if (!size) return fail(kUnreadableImage);
        if (*size > kMaxImageBytes) return fail("That page image is too large.");
    }
    for (const auto& image_b64 : images_b64) {
        const auto image = base64::decode(image_b64);
        if (!image) return fail(kUnreadableImage);
        const auto plan = plan_decoding(*image);
        if (!plan) return plan.failure();
    }
    const Registered registered(reading, request_id);
    json pages = json::array();
    for (const auto& image_b64 : images_b64) {
        const auto image = base64::decode(image_b64);
        if (!image) return fail(kUnreadableImage);
        const auto plan = plan_decoding(*image);
        if (!plan) return plan.failure();
        platform::TextRecognizer::Read read;
        {
            Slot slot(reading.slots, registered.stop());
            if (!slot.held()) return fail(kStopped);
            read = reading.recognizer->recognize(picture_of(*image, *plan), registered.stop());
        }
        switch (read.status) {
            case platform::TextRecognizer::Status::ok:
                pages.push_back(std::move(read.lines));
                break;
            case platform::TextRecognizer::Status::unreadable_image:
                return fail(kUnreadableImage);
            case platform::TextRecognizer::Status::unavailable:
                return fail(platform::missing_recognizer_text());
            case platform::TextRecognizer::Status::stopped:
                return fail(kStopped);
        }
    }
    return pages;
}

Result<json> recognize_cancel(const std::string& request_id, PageReading& reading) {
    std::lock_guard lock(reading.mutex);
    auto& flag = reading.stops[request_id];
    if (flag) {
        flag->store(true);
        return json(nullptr);
    }
    // Not started yet (or already over): kept for a reading still on its way.
    flag = std::make_shared<std::atomic<bool>>(true);
    reading.early_stops.push_back(request_id);
    while (reading.early_stops.size() > kKeptEarlyStops) {
        const auto oldest = reading.stops.find(reading.early_stops.front());
        if (oldest != reading.stops.end() && oldest->second.use_count() == 1) reading.stops.erase(oldest);
        reading.early_stops.pop_front();
    }
    return json(nullptr);
}

}  // namespace kestrium
