/*
 * Screens bodies, addresses and row filters, giving back either a usable value or a refusal. JSON
 * text is scanned for depth without recursion before the recursive parser gets it. The functions
 * keep no state between calls, so they can run in any order and on any thread.
 */
#include "request_checks.h"

#include <algorithm>

namespace kestrium::account {

// Scans bytes without checking that the text is valid JSON or that bracket kinds match.
// `[{"a":"["}]` gives 2, since the last opening bracket is inside a string.
std::size_t json_nesting_depth(std::string_view text, std::size_t stop_after) {
    std::size_t depth = 0;
    std::size_t deepest = 0;
    bool in_string = false;
    bool escaped = false;
    for (const char c : text) {
        if (in_string) {
            // The character after a backslash is passed over, so an escaped quote does not end the
            // string.
            if (escaped)
                escaped = false;
            else if (c == '\\')
                escaped = true;
            else if (c == '"')
                in_string = false;
        } else if (c == '"') {
            in_string = true;
        } else if (c == '[' || c == '{') {
            deepest = std::max(deepest, ++depth);
            // Returns stop_after + 1 at the first bracket too deep, so the rest of a long text is
            // not read.
            if (deepest > stop_after) return deepest;
        } else if ((c == ']' || c == '}') && depth > 0) {
            // A closing bracket without an opening one is ignored; the unsigned depth would
            // otherwise wrap around.
            --depth;
        }
    }
    return deepest;
}

HttpResult<json> read_json_object(std::string_view text, std::size_t deepest) {
    if (json_nesting_depth(text, deepest) > deepest) {
        return bad_request("The request body nests arrays or objects more than " + std::to_string(deepest) +
                           " levels deep.");
    }
    // With exceptions turned off, malformed text gives a discarded value, which is not an object
    // and so gets the same 400 as an array or a number.
    json value = json::parse(text, nullptr, false);
    if (!value.is_object()) return bad_request("The request body must be a JSON object.");
    return value;
}

namespace {

bool is_control(std::string_view text, std::size_t at) {
    const auto c = static_cast<unsigned char>(text[at]);
    if (c < 0x20 || c == 0x7F) return true;
    // U+0080 to U+009F in UTF-8.
    return c == 0xC2 && at + 1 < text.size() && static_cast<unsigned char>(text[at + 1]) >= 0x80 &&
           static_cast<unsigned char>(text[at + 1]) <= 0x9F;
}

}  // namespace

std::optional<std::string> email_address(std::string_view raw) {
    constexpr std::string_view blank = " \t\r\n";
    const auto first = raw.find_first_not_of(blank);
    if (first == std::string_view::npos) return std::nullopt;
    // Some non-blank character exists by now, so the search from the end finds one too.
    const std::string_view trimmed = raw.substr(first, raw.find_last_not_of(blank) - first + 1);
    if (trimmed.size() > 254) return std::nullopt;
    for (std::size_t i = 0; i < trimmed.size(); ++i) {
        if (trimmed[i] == ' ' || is_control(trimmed, i)) return std::nullopt;
    }
    const auto at = trimmed.find('@');
    if (at == 0 || at == std::string_view::npos || trimmed.find('@', at + 1) != std::string_view::npos) {
        return std::nullopt;
    }
    const auto dot = trimmed.find('.', at + 2);
    if (dot == std::string_view::npos || dot + 1 == trimmed.size()) return std::nullopt;
    std::string address(trimmed);
    // Changes ASCII letters alone, whatever the locale, and leaves the bytes of UTF-8 characters
    // intact.
    std::transform(address.begin(), address.end(), address.begin(), [](unsigned char c) {
        return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : static_cast<char>(c);
    });
    return address;
}

HttpResult<RowFilter> read_row_filter(std::string_view table, std::string_view column, std::string_view expression,
                                      const std::set<std::string>& columns) {
    const std::string name(column);
    if (!columns.count(name)) {
        return HttpError{400, "42703", "column " + std::string(table) + "." + name + " does not exist"};
    }
    if (!expression.starts_with("eq.")) {
        return HttpError{400, "PGRST100",
                         "\"failed to parse filter (" + std::string(expression.substr(0, 64)) +
                             ")\" (unsupported operator; only eq is supported)"};
    }
    // Drops the three bytes of "eq.", so "eq.5" asks for "5" and a bare "eq." for the empty text.
    return RowFilter{name, std::string(expression.substr(3))};
}

}  // namespace kestrium::account
