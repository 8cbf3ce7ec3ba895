#include "intake/intake_commands.h"

#include <cstddef>

#include "foundation/base64.h"

namespace kestrium {
namespace {

constexpr std::size_t kMaxPageImages = 60;
constexpr std::size_t kMaxImageBytes = 25 * 1024 * 1024;

}  // namespace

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

Result<json> recognize_text(const std::vector<std::string>& images_b64) {
    if (images_b64.size() > kMaxPageImages) return fail("That's more than 60 pages. Split the document and try again.");
    if (images_b64.empty()) return json::array();
    const auto size = base64::decoded_size(images_b64.front());
    if (!size) return fail("Could not read that image.");
    if (*size > kMaxImageBytes) return fail("That page image is too large.");
    return fail(
        "This PDF is a scanned image without selectable text. Please use a Word (.docx) file or a text-based PDF.");
}

}  // namespace kestrium
