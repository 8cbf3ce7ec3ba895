/*
 * Checks, repairs, encodes, decodes and trims UTF-8 held as plain bytes. One private function
 * judges the sequence at a position and gives its length; the validity check, the prefix measure
 * and the repair all walk the text by that length. The decoder and the trimming built on it check
 * nothing, so text has to be valid before it reaches them. No state is kept between calls.
 */
#include "foundation/utf8.h"

namespace kestrium::utf8 {
namespace {

// Length of the well-formed sequence at text[i], or 0 when it is ill-formed
// (Unicode table 3-7).
std::size_t sequence_length(std::string_view text, std::size_t i) {
    // Plain char may be signed: without the cast 0xC3 would be negative and pass for ASCII in the
    // test below.
    const auto byte = [&](std::size_t k) { return static_cast<unsigned char>(text[k]); };
    const unsigned char lead = byte(i);
    if (lead < 0x80) return 1;
    const std::size_t left = text.size() - i;
    const auto continuation = [&](std::size_t k) { return (byte(k) & 0xC0) == 0x80; };
    // C0 and C1 are left out because they could only start overlong forms of ASCII. The length is
    // tested first so that a lead byte at the very end reads nothing past the text.
    if (lead >= 0xC2 && lead <= 0xDF) return left >= 2 && continuation(i + 1) ? 2 : 0;
    if (lead >= 0xE0 && lead <= 0xEF) {
        if (left < 3) return 0;
        const unsigned char second = byte(i + 1);
        // After E0 the second byte starts at A0, since E0 A0 80 is U+0800, the first value that
        // needs three bytes. After ED it ends at 9F, since ED A0 80 would be the surrogate U+D800.
        const bool second_ok = lead == 0xE0   ? (second >= 0xA0 && second <= 0xBF)
                               : lead == 0xED ? (second >= 0x80 && second <= 0x9F)
                                              : (second & 0xC0) == 0x80;
        return second_ok && continuation(i + 2) ? 3 : 0;
    }
    if (lead >= 0xF0 && lead <= 0xF4) {
        if (left < 4) return 0;
        const unsigned char second = byte(i + 1);
        // F0 90 80 80 is U+10000, the first value that needs four bytes, and F4 8F BF BF is
        // U+10FFFF, the last one there is.
        const bool second_ok = lead == 0xF0   ? (second >= 0x90 && second <= 0xBF)
                               : lead == 0xF4 ? (second >= 0x80 && second <= 0x8F)
                                              : (second & 0xC0) == 0x80;
        return second_ok && continuation(i + 2) && continuation(i + 3) ? 4 : 0;
    }
    // What is left cannot start a sequence: stray continuation bytes, C0, C1 and F5 to FF.
    return 0;
}

}  // namespace

std::size_t valid_prefix_length(std::string_view text) {
    std::size_t i = 0;
    while (i < text.size()) {
        const std::size_t length = sequence_length(text, i);
        if (length == 0) break;
        i += length;
    }
    return i;
}

bool is_valid(std::string_view text) {
    std::size_t i = 0;
    while (i < text.size()) {
        // Skip ASCII eight bytes at a time: most of a document is ASCII.
        while (i + 8 <= text.size()) {
            std::uint64_t block;
            // Copied rather than read through a pointer cast, because i need not be aligned for a
            // 64-bit read.
            __builtin_memcpy(&block, text.data() + i, 8);
            // The mask tests the top bit of each byte and is the same for all eight, so byte order
            // does not matter.
            if (block & 0x8080808080808080ULL) break;
            i += 8;
        }
        // The skip can land exactly on the end, where there is no lead byte left to read.
        if (i >= text.size()) break;
        const std::size_t length = sequence_length(text, i);
        if (length == 0) return false;
        i += length;
    }
    return true;
}

void append(std::string& out, char32_t cp) {
    if (cp < 0x80) {
        out += static_cast<char>(cp);
    } else if (cp < 0x800) {
        out += static_cast<char>(0xC0 | (cp >> 6));
        out += static_cast<char>(0x80 | (cp & 0x3F));
    } else if (cp < 0x10000) {
        // U+20AC becomes E2 82 AC: the top four bits go into the lead byte, then six bits into
        // each continuation byte.
        out += static_cast<char>(0xE0 | (cp >> 12));
        out += static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
        out += static_cast<char>(0x80 | (cp & 0x3F));
    } else {
        out += static_cast<char>(0xF0 | (cp >> 18));
        out += static_cast<char>(0x80 | ((cp >> 12) & 0x3F));
        out += static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
        out += static_cast<char>(0x80 | (cp & 0x3F));
    }
}

std::string replace_invalid(std::string_view text) {
    std::string out;
    out.reserve(text.size());
    std::size_t i = 0;
    while (i < text.size()) {
        const std::size_t length = sequence_length(text, i);
        if (length == 0) {
            out += "\xEF\xBF\xBD";
            // Only one byte is skipped, so a cut-off E2 82 at the end yields two replacement
            // characters.
            ++i;
        } else {
            out.append(text, i, length);
            i += length;
        }
    }
    return out;
}

bool is_white_space(char32_t cp) {
    switch (cp) {
        case 0x09:
        case 0x0A:
        case 0x0B:
        case 0x0C:
        case 0x0D:
        case 0x20:
        case 0x85:
        case 0xA0:
        case 0x1680:
        case 0x2028:
        case 0x2029:
        case 0x202F:
        case 0x205F:
        case 0x3000:
            return true;
        default:
            return cp >= 0x2000 && cp <= 0x200A;
    }
}

// The length comes from the lead byte alone, and i must be at the start of a sequence. C3 A9 gives
// (3 << 6) | 0x29, which is U+00E9.
char32_t next(std::string_view text, std::size_t& i) {
    const auto byte = [&](std::size_t k) { return static_cast<char32_t>(static_cast<unsigned char>(text[k])); };
    const char32_t lead = byte(i);
    if (lead < 0x80) {
        i += 1;
        return lead;
    }
    if (lead < 0xE0) {
        const char32_t cp = ((lead & 0x1F) << 6) | (byte(i + 1) & 0x3F);
        i += 2;
        return cp;
    }
    if (lead < 0xF0) {
        const char32_t cp = ((lead & 0x0F) << 12) | ((byte(i + 1) & 0x3F) << 6) | (byte(i + 2) & 0x3F);
        i += 3;
        return cp;
    }
    const char32_t cp =
        ((lead & 0x07) << 18) | ((byte(i + 1) & 0x3F) << 12) | ((byte(i + 2) & 0x3F) << 6) | (byte(i + 3) & 0x3F);
    i += 4;
    return cp;
}

std::string_view trim_white_space(std::string_view text) {
    std::size_t begin = 0;
    while (begin < text.size()) {
        // Decoding moves a copy, so begin stays on the first character that is kept.
        std::size_t after = begin;
        if (!is_white_space(next(text, after))) break;
        begin = after;
    }
    std::size_t end = text.size();
    // Text that is all white space has already moved begin to the end, so this loop is skipped and
    // the result is empty.
    while (end > begin) {
        // Step back to the start of the last scalar value.
        std::size_t start = end - 1;
        while (start > begin && (static_cast<unsigned char>(text[start]) & 0xC0) == 0x80) --start;
        std::size_t after = start;
        if (!is_white_space(next(text, after))) break;
        end = start;
    }
    return text.substr(begin, end - begin);
}

}  // namespace kestrium::utf8
