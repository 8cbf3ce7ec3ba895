#include <gtest/gtest.h>

#include <algorithm>
#include <memory>

#include "intake/picture_header.h"
#include "support/pictures.h"

namespace kestrium {
namespace {

using testing::gradient_jpeg;
using testing::jpeg_claiming;
using testing::png_ihdr;

constexpr const char* kUnreadable = "Could not read that image.";
constexpr const char* kTooLarge = "That page image is too large.";

// The JPEG with its frame header given twice, the second claiming another size.
std::string with_two_frames(const std::string& jpeg) {
    const auto frame = jpeg.find("\xFF\xC0");
    const std::size_t length = (static_cast<std::size_t>(static_cast<unsigned char>(jpeg[frame + 2])) << 8) |
                               static_cast<unsigned char>(jpeg[frame + 3]);
    std::string second = jpeg.substr(frame, 2 + length);
    second[5] = second[6] = second[7] = second[8] = '\x7F';  // 32639 x 32639
    return jpeg.substr(0, frame + 2 + length) + second + jpeg.substr(frame + 2 + length);
}

TEST(PictureHeader, ReadsTheSizeOfJpegsAndPngsAndNothingElse) {
    const std::string small_jpeg = gradient_jpeg(64, 48);
    const struct {
        const char* name;
        std::string bytes;
        std::optional<PictureFormat> format;
        std::uint32_t width, height;
        int bits, channels;
        bool progressive;
    } cases[] = {
        {"grey PNG", png_ihdr(2550, 3300), PictureFormat::png, 2550, 3300, 8, 1, false},
        {"RGBA 16-bit PNG", png_ihdr(10, 20, 16, 6), PictureFormat::png, 10, 20, 16, 4, false},
        {"palette PNG", png_ihdr(10, 20, 4, 3), PictureFormat::png, 10, 20, 4, 1, false},
        {"baseline JPEG", small_jpeg, PictureFormat::jpeg, 64, 48, 8, 3, false},
        {"grey JPEG", gradient_jpeg(30, 40, false, true), PictureFormat::jpeg, 30, 40, 8, 1, false},
        {"progressive JPEG", gradient_jpeg(64, 48, true), PictureFormat::jpeg, 64, 48, 8, 3, true},
        {"JPEG with a scan per component", testing::separate_scans_jpeg(64, 48), PictureFormat::jpeg, 64, 48, 8, 3,
         false},
        {"JPEG claiming 60000 x 60000", jpeg_claiming(small_jpeg, 60000, 60000), PictureFormat::jpeg, 60000, 60000, 8,
         3, false},
        // Refused whatever the name says.
        {"PNG of zero width", png_ihdr(0, 10), std::nullopt, 0, 0, 0, 0, false},
        {"PNG with a depth its colour type cannot have", png_ihdr(10, 10, 3, 0), std::nullopt, 0, 0, 0, 0, false},
        {"RGB PNG of 4 bits", png_ihdr(10, 10, 4, 2), std::nullopt, 0, 0, 0, 0, false},
        {"PNG cut inside its header", png_ihdr(10, 10).substr(0, 20), std::nullopt, 0, 0, 0, 0, false},
        {"JPEG claiming height 0 (DNL)", jpeg_claiming(small_jpeg, 64, 0), std::nullopt, 0, 0, 0, 0, false},
        {"JPEG cut before its frame", small_jpeg.substr(0, 20), std::nullopt, 0, 0, 0, 0, false},
        {"JPEG start alone", std::string("\xFF\xD8", 2), std::nullopt, 0, 0, 0, 0, false},
        {"JPEG with two frame headers", with_two_frames(small_jpeg), std::nullopt, 0, 0, 0, 0, false},
        {"TIFF, little end", std::string("II*\0\x08\0\0\0", 8), std::nullopt, 0, 0, 0, 0, false},
        {"TIFF, big end", std::string("MM\0*\0\0\0\x08", 8), std::nullopt, 0, 0, 0, 0, false},
        {"GIF", "GIF89a\x10\0\x10\0\x80\0\0", std::nullopt, 0, 0, 0, 0, false},
        {"WebP", std::string("RIFF\x1a\0\0\0WEBPVP8 ", 16), std::nullopt, 0, 0, 0, 0, false},
        {"PNM", "P5\n16 16\n255\n", std::nullopt, 0, 0, 0, 0, false},
        {"BMP", "BM6\0\0\0\0\0\0\0", std::nullopt, 0, 0, 0, 0, false},
        {"JPEG 2000", std::string("\0\0\0\x0cjP  \r\n\x87\n", 12), std::nullopt, 0, 0, 0, 0, false},
        {"empty", "", std::nullopt, 0, 0, 0, 0, false},
    };
    for (const auto& c : cases) {
        const auto header = read_picture_header(c.bytes);
        if (!c.format) {
            EXPECT_FALSE(header) << c.name;
            continue;
        }
        ASSERT_TRUE(header) << c.name;
        EXPECT_EQ(header->format, *c.format) << c.name;
        EXPECT_EQ(header->width, c.width) << c.name;
        EXPECT_EQ(header->height, c.height) << c.name;
        EXPECT_EQ(header->bits_per_sample, c.bits) << c.name;
        EXPECT_EQ(header->channels, c.channels) << c.name;
        EXPECT_EQ(header->progressive, c.progressive) << c.name;
    }
}

// Each cut is read from a buffer of exactly its size, so reading one byte past
// the end is caught by the sanitizer (a std::string has its terminator there).
TEST(PictureHeader, AJpegCutInsideItsFirstScanHeaderIsReadWithinItsBytes) {
    const std::string jpeg = gradient_jpeg(64, 48);
    const auto scan = jpeg.find("\xFF\xDA");
    ASSERT_NE(scan, std::string::npos);
    for (std::size_t end = scan + 2; end <= scan + 6; ++end) {
        const auto exact = std::make_unique<char[]>(end);
        std::copy_n(jpeg.data(), end, exact.get());
        const auto header = read_picture_header(std::string_view(exact.get(), end));
        ASSERT_TRUE(header) << end;
        EXPECT_EQ(header->width, 64U);
        EXPECT_FALSE(header->whole_picture_held);
    }
}

TEST(PictureHeader, JpegsOverThePageBudgetAreScaledByTheirDecoderAndTheRestRefused) {
    EXPECT_EQ(kPagePixelBudget, 8'415'000U) << "US letter at 300 dpi";
    const std::string jpeg = gradient_jpeg(64, 48);
    const std::string progressive = gradient_jpeg(64, 48, true);
    const struct {
        const char* name;
        std::string bytes;
        int reduction;  // 0: refused
        std::uint32_t width, height;
        const char* refusal;
    } cases[] = {
        {"a letter page at 300 dpi", png_ihdr(2550, 3300), 1, 2550, 3300, nullptr},
        {"a PNG one pixel over", png_ihdr(2550, 3301), 0, 0, 0, kTooLarge},
        {"the 60000 x 60000 PNG", png_ihdr(60000, 60000), 0, 0, 0, kTooLarge},
        {"a PNG too narrow to be a page", png_ihdr(40000, 2), 0, 0, 0, kTooLarge},
        {"a JPEG at the budget", jpeg_claiming(jpeg, 2550, 3300), 1, 2550, 3300, nullptr},
        {"a 12-megapixel photo", jpeg_claiming(jpeg, 4000, 3000), 2, 2000, 1500, nullptr},
        {"a 48-megapixel photo", jpeg_claiming(jpeg, 8000, 6000), 4, 2000, 1500, nullptr},
        {"odd sides round up", jpeg_claiming(jpeg, 4001, 3001), 2, 2001, 1501, nullptr},
        {"the largest an eighth fits", jpeg_claiming(jpeg, 20400, 26400), 8, 2550, 3300, nullptr},
        {"one row more", jpeg_claiming(jpeg, 20400, 26408), 0, 0, 0, kTooLarge},
        {"the 60000 x 60000 JPEG", jpeg_claiming(jpeg, 60000, 60000), 0, 0, 0, kTooLarge},
        {"a progressive photo", jpeg_claiming(progressive, 4000, 3000), 2, 2000, 1500, nullptr},
        {"a progressive JPEG at four budgets", jpeg_claiming(progressive, 5100, 6600), 2, 2550, 3300, nullptr},
        {"a progressive JPEG over four budgets", jpeg_claiming(progressive, 5100, 6601), 0, 0, 0, kTooLarge},
        // Components in scans of their own are held whole like a progressive JPEG's.
        {"separate scans at four budgets", testing::separate_scans_jpeg(5100, 6600), 2, 2550, 3300, nullptr},
        {"separate scans over four budgets", testing::separate_scans_jpeg(5100, 6601), 0, 0, 0, kTooLarge},
        {"a GIF", "GIF89a\x10\0\x10\0\x80\0\0", 0, 0, 0, kUnreadable},
    };
    for (const auto& c : cases) {
        const auto plan = plan_decoding(c.bytes);
        if (c.refusal) {
            ASSERT_FALSE(plan) << c.name;
            EXPECT_EQ(plan.error(), c.refusal) << c.name;
            continue;
        }
        ASSERT_TRUE(plan) << c.name << ": " << plan.error();
        EXPECT_EQ(plan->reduction, c.reduction) << c.name;
        EXPECT_EQ(plan->width, c.width) << c.name;
        EXPECT_EQ(plan->height, c.height) << c.name;
    }
}

}  // namespace
}  // namespace kestrium
