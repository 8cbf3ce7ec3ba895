// Any bytes as a request body, an address and a table filter: the checks end
// without crashing (nesting is refused before the recursive parser runs),
// and what they accept keeps the promised shape.
#include <cstdint>
#include <cstdlib>
#include <set>
#include <string>

#include "request_checks.h"

using namespace kestrium::account;
using kestrium::json;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::string_view text(reinterpret_cast<const char*>(data), size);

    const auto parsed = read_json_object(text);
    if (parsed) {
        if (json_nesting_depth(text, deepest_json_nesting) > deepest_json_nesting) std::abort();
        // A value that was let through can be copied, written and read back.
        const json copy = *parsed;
        const std::string written = copy.dump(-1, ' ', false, json::error_handler_t::replace);
        if (!read_json_object(written)) std::abort();
    }

    if (const auto address = email_address(text)) {
        if (address->size() > 254 || address->find('@') != address->rfind('@')) std::abort();
        for (const char c : *address) {
            const auto byte = static_cast<unsigned char>(c);
            if (byte < 0x20 || byte == 0x7F || (byte >= 'A' && byte <= 'Z')) std::abort();
        }
        if (email_address(*address) != address) std::abort();
    }

    static const std::set<std::string> columns = {"id", "version"};
    const auto equals = text.find('=');
    if (equals != std::string_view::npos) {
        const auto filter = read_row_filter("t", text.substr(0, equals), text.substr(equals + 1), columns);
        if (filter && !columns.count(filter->column)) std::abort();
    }
    return 0;
}
