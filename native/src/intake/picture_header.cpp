#include "intake/picture_header.h"

#include <algorithm>

namespace kestrium {
namespace {

constexpr const char* kUnreadable = "Could not read that image.";
constexpr const char* kTooLarge = "That page image is too large.";
// Recognition reads no wider or taller picture (and nothing real is).
constexpr std::uint32_t kMaxSide = 32767;

std::uint32_t big_endian(std::string_view bytes, std::size_t at, int count) {
    std::uint32_t value = 0;
    for (int i = 0; i < count; ++i) value = (value << 8) | static_cast<unsigned char>(bytes[at + i]);
    return value;
}

std::optional<PictureHeader> png_header(std::string_view bytes) {
    // Signature, then the IHDR chunk: length 13, "IHDR", width, height, bit
    // depth, colour type, compression, filter, interlace.
    if (bytes.size() < 33 || bytes.substr(0, 8) != std::string_view("\x89PNG\r\n\x1a\n", 8)) return std::nullopt;
    if (big_endian(bytes, 8, 4) != 13 || bytes.substr(12, 4) != "IHDR") return std::nullopt;
    PictureHeader header;
    header.format = PictureFormat::png;
    header.width = big_endian(bytes, 16, 4);
    header.height = big_endian(bytes, 20, 4);
    header.bits_per_sample = static_cast<unsigned char>(bytes[24]);
    const int colour = static_cast<unsigned char>(bytes[25]);
    const int depth = header.bits_per_sample;
    const bool depth_fits = [&] {
        switch (colour) {
            case 0:
                return depth == 1 || depth == 2 || depth == 4 || depth == 8 || depth == 16;  // grey
            case 3:
                return depth == 1 || depth == 2 || depth == 4 || depth == 8;  // palette
            case 2:
            case 4:
            case 6:
                return depth == 8 || depth == 16;  // RGB, grey + alpha, RGBA
            default:
                return false;
        }
    }();
    if (!depth_fits || bytes[26] != 0 || bytes[27] != 0 || static_cast<unsigned char>(bytes[28]) > 1)
        return std::nullopt;
    header.channels = colour == 2 ? 3 : colour == 4 ? 2 : colour == 6 ? 4 : 1;
    if (header.width == 0 || header.height == 0 || header.width > 0x7fffffffU || header.height > 0x7fffffffU)
        return std::nullopt;
    return header;
}

std::optional<PictureHeader> jpeg_header(std::string_view bytes) {
    if (bytes.size() < 4 || static_cast<unsigned char>(bytes[0]) != 0xFF ||
        static_cast<unsigned char>(bytes[1]) != 0xD8)
        return std::nullopt;
    // The frame header gives the size; the first scan after it says whether
    // the decoder must hold the whole picture. A file cut off in between is
    // left to the decoder, which refuses it.
    std::optional<PictureHeader> found;
    std::size_t at = 2;
    while (at + 4 <= bytes.size()) {
        if (static_cast<unsigned char>(bytes[at]) != 0xFF) return found;
        while (at < bytes.size() && static_cast<unsigned char>(bytes[at]) == 0xFF) ++at;  // fill bytes
        if (at + 3 > bytes.size()) return found;
        const int marker = static_cast<unsigned char>(bytes[at]);
        ++at;
        if (marker == 0x01 || (marker >= 0xD0 && marker <= 0xD7)) continue;  // no length
        const std::uint32_t length = big_endian(bytes, at, 2);
        if (marker == 0xDA && found) {
            // Components in scans of their own (fewer in the first than in
            // the frame): every coefficient is kept until the last scan,
            // whatever the reduction, as for a progressive JPEG.
            if (at + 2 < bytes.size() && static_cast<unsigned char>(bytes[at + 2]) < found->channels)
                found->whole_picture_held = true;
            return found;
        }
        // A scan or the end before any frame header: not a picture we read.
        if (marker == 0xD8 || marker == 0xD9 || marker == 0xDA || marker == 0x00) return std::nullopt;
        if (length < 2 || at + length > bytes.size()) return found;
        const bool frame = marker >= 0xC0 && marker <= 0xCF && marker != 0xC4 && marker != 0xC8 && marker != 0xCC;
        if (frame) {
            // A second frame header is refused, as libjpeg refuses it.
            if (found) return std::nullopt;
            // Baseline (C0), extended (C1) and progressive (C2) Huffman only:
            // the lossless, hierarchical and arithmetic kinds are refused.
            if (marker > 0xC2 || length < 8) return std::nullopt;
            PictureHeader header;
            header.format = PictureFormat::jpeg;
            header.progressive = marker == 0xC2;
            header.whole_picture_held = header.progressive;
            header.bits_per_sample = static_cast<unsigned char>(bytes[at + 2]);
            header.height = big_endian(bytes, at + 3, 2);
            header.width = big_endian(bytes, at + 5, 2);
            header.channels = static_cast<unsigned char>(bytes[at + 7]);
            if (header.bits_per_sample != 8) return std::nullopt;
            // A height of 0 is given later (DNL): the size is unknown up front.
            if (header.width == 0 || header.height == 0) return std::nullopt;
            if (header.channels != 1 && header.channels != 3 && header.channels != 4) return std::nullopt;
            if (length != 8 + 3U * static_cast<std::uint32_t>(header.channels)) return std::nullopt;
            found = header;
        }
        at += length;
    }
    return found;
}

std::uint64_t pixels(std::uint64_t width, std::uint64_t height) { return width * height; }

}  // namespace

std::optional<PictureHeader> read_picture_header(std::string_view bytes) {
    if (auto png = png_header(bytes)) return png;
    return jpeg_header(bytes);
}

Result<DecodePlan> plan_decoding(std::string_view bytes) {
    const auto header = read_picture_header(bytes);
    if (!header) return fail(kUnreadable);
    DecodePlan plan{header->format, 1, header->width, header->height};
    const std::uint64_t full = pixels(header->width, header->height);
    if (header->format == PictureFormat::png) {
        if (full > kPagePixelBudget || header->width > kMaxSide || header->height > kMaxSide) return fail(kTooLarge);
        return plan;
    }
    if (header->whole_picture_held && full > 4 * kPagePixelBudget) return fail(kTooLarge);
    for (const int reduction : {1, 2, 4, 8}) {
        // libjpeg's scaled size: each side divided and rounded up.
        const std::uint32_t width = (header->width + reduction - 1) / reduction;
        const std::uint32_t height = (header->height + reduction - 1) / reduction;
        if (pixels(width, height) <= kPagePixelBudget && std::max(width, height) <= kMaxSide) {
            return DecodePlan{PictureFormat::jpeg, reduction, width, height};
        }
    }
    return fail(kTooLarge);
}

}  // namespace kestrium
