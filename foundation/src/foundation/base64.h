#pragma once

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>

namespace kestrium::base64 {

// Standard alphabet with canonical "=" padding.
std::string encode(std::string_view bytes);

// Strict standard Base64: length a multiple of four, only A-Z a-z 0-9 + /,
// "=" only as the last one or two characters, and the unused bits of the last
// group zero. No white space, no URL-safe alphabet, no missing padding.
// Anything else is nullopt.
std::optional<std::string> decode(std::string_view text);

// The decoded size of text that decode() would accept, without decoding it;
// nullopt when decode() would refuse it.
std::optional<std::size_t> decoded_size(std::string_view text);

}  // namespace kestrium::base64
