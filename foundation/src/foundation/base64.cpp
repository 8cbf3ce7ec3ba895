/*
 * Converts bytes to Base64 text and back, three bytes to four characters, using one alphabet for
 * encoding and a reverse table built from it at compile time. Decoding runs in two passes:
 * decoded_size() checks the whole text and works out the length, then decode() unpacks the groups
 * without checking again. Every rule about what is refused therefore belongs in decoded_size().
 */
#include "foundation/base64.h"

#include <array>
#include <cstdint>

namespace kestrium::base64 {
namespace {

constexpr char kAlphabet[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";

// Real values run from 0 to 63, so this cannot be mistaken for one.
constexpr std::uint8_t kInvalid = 0xFF;

constexpr std::array<std::uint8_t, 256> make_decode_table() {
    std::array<std::uint8_t, 256> table{};
    for (auto& entry : table) entry = kInvalid;
    // Stops at 64 to leave out the string's closing null. "=" keeps the invalid mark, which is how
    // misplaced padding gets refused.
    for (std::uint8_t i = 0; i < 64; ++i) table[static_cast<unsigned char>(kAlphabet[i])] = i;
    return table;
}

constexpr auto kDecode = make_decode_table();

// The cast matters where char is signed: a byte above 127 would otherwise become a negative index.
std::uint8_t sextet(char c) { return kDecode[static_cast<unsigned char>(c)]; }

}  // namespace

std::string encode(std::string_view bytes) {
    std::string out;
    // Rounds up to whole groups: 4 bytes give (4 + 2) / 3 * 4 = 8 characters.
    out.reserve((bytes.size() + 2) / 3 * 4);
    std::size_t i = 0;
    for (; i + 3 <= bytes.size(); i += 3) {
        const std::uint32_t group = (static_cast<std::uint8_t>(bytes[i]) << 16) |
                                    (static_cast<std::uint8_t>(bytes[i + 1]) << 8) |
                                    static_cast<std::uint8_t>(bytes[i + 2]);
        out += kAlphabet[(group >> 18) & 63];
        out += kAlphabet[(group >> 12) & 63];
        out += kAlphabet[(group >> 6) & 63];
        out += kAlphabet[group & 63];
    }
    const std::size_t rest = bytes.size() - i;
    if (rest > 0) {
        // One or two bytes are left, padded with zero bits. The single byte "M" (77) splits into
        // 19 and 16, giving "TQ==".
        std::uint32_t group = static_cast<std::uint8_t>(bytes[i]) << 16;
        if (rest == 2) group |= static_cast<std::uint8_t>(bytes[i + 1]) << 8;
        out += kAlphabet[(group >> 18) & 63];
        out += kAlphabet[(group >> 12) & 63];
        out += rest == 2 ? kAlphabet[(group >> 6) & 63] : '=';
        out += '=';
    }
    return out;
}

std::optional<std::size_t> decoded_size(std::string_view text) {
    if (text.size() % 4 != 0) return std::nullopt;
    // Must come before the calls below that read the last characters.
    if (text.empty()) return 0;
    std::size_t padding = 0;
    if (text.back() == '=') padding = text[text.size() - 2] == '=' ? 2 : 1;
    const std::size_t data_end = text.size() - padding;
    // Only the trailing padding is left out of this scan, so "A===" fails at its second character.
    for (std::size_t i = 0; i < data_end; ++i) {
        if (sextet(text[i]) == kInvalid) return std::nullopt;
    }
    // Canonical padding: the bits the padding leaves unused must be zero.
    const std::uint8_t last = sextet(text[data_end - 1]);
    // With one "=" the last character carries four data bits and two spare ones; with two it
    // carries two and four spare. "TQ==" passes because Q is 16, while "TR==" is refused because R
    // is 17.
    if (padding == 1 && (last & 0x03) != 0) return std::nullopt;
    if (padding == 2 && (last & 0x0F) != 0) return std::nullopt;
    return text.size() / 4 * 3 - padding;
}

std::optional<std::string> decode(std::string_view text) {
    const auto size = decoded_size(text);
    if (!size) return std::nullopt;
    std::string out;
    out.reserve(*size);
    for (std::size_t i = 0; i < text.size(); i += 4) {
        // The padding test comes first because sextet('=') would give the invalid mark, whose bits
        // would spill into the bytes beside it.
        const std::uint32_t group = (sextet(text[i]) << 18) | (sextet(text[i + 1]) << 12) |
                                    ((text[i + 2] == '=' ? 0u : sextet(text[i + 2])) << 6) |
                                    (text[i + 3] == '=' ? 0u : sextet(text[i + 3]));
        out += static_cast<char>((group >> 16) & 0xFF);
        if (text[i + 2] != '=') out += static_cast<char>((group >> 8) & 0xFF);
        if (text[i + 3] != '=') out += static_cast<char>(group & 0xFF);
    }
    return out;
}

}  // namespace kestrium::base64
