#pragma once

#include <optional>
#include <vector>

#include "docx/inplace_edits.h"
#include "docx/redline_writer.h"
#include "foundation/json.h"

namespace kestrium::docx {

// The engine's requests in their JSON shape, the one the page sends and the
// command-line tool reads from files. nullopt when a field is missing or of
// another type.

// {id, text} strings and an optional comment, a string or null.
std::optional<EditIn> edit_from_json(const json& value);
// An array of such edits.
std::optional<std::vector<EditIn>> edits_from_json(const json& value);
// {original, revised} arrays of strings, comments an array of strings or
// nulls, date a string.
std::optional<RedlineRequest> redline_request_from_json(const json& value);

}  // namespace kestrium::docx
