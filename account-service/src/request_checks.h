#pragma once

#include <optional>
#include <set>
#include <string>
#include <string_view>

#include "foundation/json.h"
#include "http_error.h"

// Checks on what callers send, kept free of the HTTP server so that a fuzzer
// can drive them directly. A refusal is the HttpError the caller gets.
namespace kestrium::account {

// No client of ours nests JSON anywhere near this deep; parsing, copying and
// freeing a value recurse once per level, so depth is bounded before any of
// that happens.
inline constexpr std::size_t deepest_json_nesting = 64;

// The deepest nesting of arrays and objects in text, counting only brackets
// outside strings; stops counting once past `stop_after`.
std::size_t json_nesting_depth(std::string_view text, std::size_t stop_after);

// A request body as the JSON object every route takes, or the 400 that
// refuses it; text nested deeper than `deepest` is refused before the parser
// sees it.
HttpResult<json> read_json_object(std::string_view text, std::size_t deepest = deepest_json_nesting);

// The address in the form it is stored and compared in (trimmed, lower-cased)
// when it is one: at most 254 bytes, exactly one "@" with something before it
// and a dot after it, no white space and no control characters (C0, DEL, C1).
// Checked before anything is looked up or counted under the address.
std::optional<std::string> email_address(std::string_view raw);

// One PostgREST row filter (`column=op.value`) that the service applies.
struct RowFilter {
    std::string column;
    std::string value;  // rows whose column equals this, as text
};

// Reads a filter on a table with the given columns. Only `eq` is applied;
// anything else is refused (PostgREST's codes) rather than ignored, since
// ignoring a filter answers with rows the caller did not ask for.
HttpResult<RowFilter> read_row_filter(std::string_view table, std::string_view column, std::string_view expression,
                                      const std::set<std::string>& columns);

}  // namespace kestrium::account
