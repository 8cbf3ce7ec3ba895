#pragma once

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>

namespace kestrium::docx {

// Paragraphs are named by their place in the document part, counted from 1
// over every w:p (nested ones included): "p" and the number. The reader hands
// these names out and edits come back with them, so both sides share one
// format.
inline std::string paragraph_id(std::size_t number) { return "p" + std::to_string(number); }

// The number an id names: "p" and a decimal number, with an optional "+" and
// leading zeros. A number too large for any document still parses, and then
// names no paragraph.
inline std::optional<std::size_t> paragraph_number(std::string_view id) {
    if (id.size() < 2 || id[0] != 'p') return std::nullopt;
    id.remove_prefix(1);
    if (id[0] == '+') id.remove_prefix(1);
    if (id.empty()) return std::nullopt;
    std::size_t number = 0;
    for (char c : id) {
        if (c < '0' || c > '9') return std::nullopt;
        number = number > 100'000'000'000ULL ? number : number * 10 + static_cast<std::size_t>(c - '0');
    }
    return number;
}

}  // namespace kestrium::docx
