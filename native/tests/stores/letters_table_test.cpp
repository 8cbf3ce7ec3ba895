// The letters-and-numbers table that saved file names are cleaned with is
// GLib's classification, code point for code point (it replaced GLib there
// so the code builds for Windows).
#include <glib.h>
#include <gtest/gtest.h>

#include "foundation/utf8.h"

namespace kestrium {
namespace {

bool glib_letter_or_number(char32_t c) {
    switch (g_unichar_type(static_cast<gunichar>(c))) {
        case G_UNICODE_UPPERCASE_LETTER:
        case G_UNICODE_LOWERCASE_LETTER:
        case G_UNICODE_TITLECASE_LETTER:
        case G_UNICODE_MODIFIER_LETTER:
        case G_UNICODE_OTHER_LETTER:
        case G_UNICODE_DECIMAL_NUMBER:
        case G_UNICODE_LETTER_NUMBER:
        case G_UNICODE_OTHER_NUMBER:
            return true;
        default:
            return false;
    }
}

TEST(LettersTable, AgreesWithGlibForEveryCodePoint) {
    int differences = 0;
    for (char32_t c = 0; c <= 0x10FFFF; ++c) {
        if (utf8::is_letter_or_number(c) != glib_letter_or_number(c) && ++differences <= 10)
            ADD_FAILURE() << "U+" << std::hex << static_cast<unsigned>(c);
    }
    EXPECT_EQ(differences, 0);
    EXPECT_FALSE(utf8::is_letter_or_number(0x110000));
}

}  // namespace
}  // namespace kestrium
