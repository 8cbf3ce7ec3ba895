#pragma once

#include <optional>
#include <string>
#include <vector>

#include "bridge/answer.h"
#include "bridge/arguments.h"
#include "docx/inplace_edits.h"
#include "foundation/json.h"
#include "foundation/result.h"

namespace kestrium {

// The Word engine's commands. Packages cross the bridge as standard Base64.

// Reads a .docx. Its result, the largest any command gives, is written
// straight as JSON text.
Result<RawJson> parse_docx(const std::string& bytes_b64);

// A new package with the changes as tracked revisions; the package as Base64.
Result<json> build_redline(const std::vector<std::string>& original, const std::vector<std::string>& revised,
                           const std::vector<std::optional<std::string>>& comments, const std::string& date);

// The edits written as tracked changes into the user's own package.
Result<json> build_redline_in_place(const std::string& original_b64, const std::vector<docx::EditIn>& edits,
                                    const std::string& date);

// Lets the bridge decode the edits argument: objects with a string id and
// text and a comment that is a string or null.
bool decode_arg(const json& value, docx::EditIn& out, const DecodeContext& context);
inline std::string describe_arg(ArgType<docx::EditIn>) {
    return "an object with id and text (strings) and comment (a string or null)";
}

}  // namespace kestrium
