/*
 * Cleans text for XML in two passes: xml_allowed decodes code points and drops the forbidden ones,
 * and xml_escape then replaces the markup characters in that result.
 */
#include "docx/xml_escape.h"

#include "foundation/utf8.h"

namespace kestrium::docx {

std::string xml_allowed(std::string_view text) {
    // Repair comes first because the loop below decodes code point by code point and copies each
    // one's source bytes.
    const std::string valid = utf8::is_valid(text) ? std::string(text) : utf8::replace_invalid(text);
    std::string out;
    out.reserve(valid.size());
    std::size_t i = 0;
    while (i < valid.size()) {
        const std::size_t start = i;
        const char32_t c = utf8::next(valid, i);
        const bool forbidden = (c < 0x20 && c != 0x09 && c != 0x0A && c != 0x0D) || c == 0xFFFE || c == 0xFFFF;
        if (!forbidden) out.append(valid, start, i - start);
    }
    return out;
}

std::string xml_escape(std::string_view text) {
    const std::string allowed = xml_allowed(text);
    std::string out;
    out.reserve(allowed.size() + allowed.size() / 8);
    // Single bytes suffice: every byte of a multi-byte UTF-8 sequence is 0x80 or above, so none
    // matches a case. An ampersand that already starts an entity is escaped again.
    for (char c : allowed) {
        switch (c) {
            case '"':
                out += "&quot;";
                break;
            case '&':
                out += "&amp;";
                break;
            case '\'':
                out += "&apos;";
                break;
            case '<':
                out += "&lt;";
                break;
            case '>':
                out += "&gt;";
                break;
            default:
                out += c;
        }
    }
    return out;
}

}  // namespace kestrium::docx
