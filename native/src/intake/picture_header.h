#pragma once

#include <cstdint>
#include <optional>
#include <string_view>

#include "foundation/result.h"

namespace kestrium {

// The pixels a page needs: US letter (8.5 x 11 inches) at 300 dpi, 2,550 x
// 3,300. Text recognition gains nothing above it, and a picture's decoded
// size (not its file size) is what fills memory: a 1.6 MB PNG of white can
// declare a billion pixels.
constexpr std::uint64_t kPagePixelBudget = 2550ULL * 3300ULL;  // 8,415,000

enum class PictureFormat { jpeg, png };

// What a JPEG or PNG says about itself before any of it is decoded.
struct PictureHeader {
    PictureFormat format = PictureFormat::png;
    std::uint32_t width = 0;
    std::uint32_t height = 0;
    int bits_per_sample = 8;   // PNG 1, 2, 4, 8 or 16; JPEG 8
    int channels = 1;          // JPEG components; PNG samples per pixel
    bool progressive = false;  // JPEG only
    // JPEG only: its decoder holds every coefficient at full size (progressive,
    // or components sent in scans of their own).
    bool whole_picture_held = false;
};

// The header of a JPEG (baseline, extended or progressive, 8 bits) or a PNG,
// by content whatever the name; nullopt for anything else, including the
// other formats picture libraries would happily guess (TIFF, GIF, WebP, PNM,
// BMP) and headers that are cut off or contradict themselves.
std::optional<PictureHeader> read_picture_header(std::string_view bytes);

// How a picture is decoded: a JPEG is scaled down by its decoder by 1, 2, 4
// or 8 (without ever holding it at full size), so that it fits the budget.
struct DecodePlan {
    PictureFormat format = PictureFormat::png;
    int reduction = 1;
    std::uint32_t width = 0;  // after the reduction
    std::uint32_t height = 0;
};

// The plan for a picture, or why it is refused: "Could not read that image."
// when it is no JPEG or PNG, "That page image is too large." when even the
// largest reduction leaves it over the budget (every PNG over it; a JPEG
// whose decoder holds the whole picture over four budgets, whose coefficients
// alone would take hundreds of megabytes).
Result<DecodePlan> plan_decoding(std::string_view bytes);

}  // namespace kestrium
