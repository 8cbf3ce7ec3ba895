#include "window/window_title.h"

#include "foundation/utf8.h"

namespace kestrium {
namespace {

constexpr const char* kProgramName = "Kestrium";
// Enough for a long contract's file name; the window list cuts long titles
// at their end, which is where the program's name stands.
constexpr std::size_t kMostCodePoints = 120;

bool disguises(char32_t c) {
    if (c < 0x20 || (c >= 0x7f && c < 0xa0)) return true;        // controls, C0 and C1
    if (c == 0x200e || c == 0x200f || c == 0x061c) return true;  // direction marks
    if (c >= 0x202a && c <= 0x202e) return true;                 // embeddings and overrides
    if (c >= 0x2066 && c <= 0x2069) return true;                 // isolates
    return c == 0x2028 || c == 0x2029 || c == 0xfeff;            // line breaks, BOM
}

}  // namespace

std::string window_title_for(const std::string& subject) {
    const std::string text = utf8::replace_invalid(subject);
    // Runs of white space and of what is taken out become one space.
    std::u32string name;
    for (std::size_t i = 0; i < text.size();) {
        const char32_t c = utf8::next(text, i);
        const bool gap = utf8::is_white_space(c) || disguises(c);
        if (!gap)
            name += c;
        else if (!name.empty() && name.back() != U' ')
            name += U' ';
    }
    const bool cut = name.size() > kMostCodePoints;
    if (cut) name.resize(kMostCodePoints - 1);
    while (!name.empty() && name.back() == U' ') name.pop_back();
    if (cut) name += U'\u2026';
    if (name.empty()) return kProgramName;
    std::string out;
    for (const char32_t c : name) utf8::append(out, c);
    return out + " \u2014 " + kProgramName;
}

Result<json> set_window_title(const std::string& title, WindowTitle& window) {
    if (window.show) window.show(window_title_for(title));
    return json(nullptr);
}

}  // namespace kestrium
