#pragma once

#include <string_view>

namespace kestrium::account {

inline constexpr std::size_t minimum_password_length = 10;

// Length in characters (UTF-8 code points), not bytes.
inline std::size_t character_count(std::string_view text) {
    std::size_t count = 0;
    for (unsigned char c : text) count += (c & 0xC0) != 0x80;
    return count;
}

inline bool password_long_enough(std::string_view password) {
    return character_count(password) >= minimum_password_length && password.size() <= 1024;
}

}  // namespace kestrium::account
