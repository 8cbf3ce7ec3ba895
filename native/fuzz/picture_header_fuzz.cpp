// Any bytes as a dropped picture: the header reader ends, and whatever it
// plans to decode fits the page budget at one of libjpeg's reductions.
#include <cstdint>
#include <cstdlib>
#include <string_view>

#include "intake/picture_header.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::string_view bytes(reinterpret_cast<const char*>(data), size);
    const auto header = kestrium::read_picture_header(bytes);
    const auto plan = kestrium::plan_decoding(bytes);
    if (plan && !header) std::abort();
    if (plan) {
        const int r = plan->reduction;
        if (r != 1 && r != 2 && r != 4 && r != 8) std::abort();
        if (static_cast<std::uint64_t>(plan->width) * plan->height > kestrium::kPagePixelBudget) std::abort();
        if (plan->format == kestrium::PictureFormat::png && r != 1) std::abort();
        if (plan->width != (header->width + r - 1) / r || plan->height != (header->height + r - 1) / r) std::abort();
    }
    return 0;
}
