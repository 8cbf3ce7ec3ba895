#pragma once

#include <cstdint>
#include <string>
#include <string_view>

namespace kestrium::utf8 {

// Well-formed UTF-8: no overlong forms, no surrogates, nothing past U+10FFFF.
bool is_valid(std::string_view text);

// Appends code_point as UTF-8. The caller passes a Unicode scalar value.
void append(std::string& out, char32_t code_point);

// The text with every ill-formed sequence replaced by U+FFFD.
std::string replace_invalid(std::string_view text);

// The length of the longest prefix of text that is well-formed UTF-8: it
// stops before an incomplete sequence at the end or an ill-formed byte.
std::size_t valid_prefix_length(std::string_view text);

// Unicode's letters and numbers (general categories L and N), in every
// script.
bool is_letter_or_number(char32_t code_point);

// Unicode's White_Space property.
bool is_white_space(char32_t code_point);

// The text without White_Space characters at either end. text must be valid
// UTF-8.
std::string_view trim_white_space(std::string_view text);

// Decodes the scalar value starting at text[i] of valid UTF-8 and advances i.
char32_t next(std::string_view text, std::size_t& i);

}  // namespace kestrium::utf8
