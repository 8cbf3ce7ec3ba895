#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "foundation/result.h"

namespace kestrium::docx {

// One requested change: the complete new text of a paragraph (an id as the
// reader hands them out) and an optional margin comment.
struct EditIn {
    std::string id;
    std::string text;
    std::optional<std::string> comment;
};

// The refusal the page recognises and answers by falling back to a fresh
// redline; never shown to the user.
inline constexpr const char* kInPlaceUnsupported = "in_place_unsupported";

// Text compared word for word: white-space runs become single spaces and the
// ends are trimmed. An edited paragraph must read as asked in this sense.
std::string normalize_spacing(std::string_view text);

// Writes the edits as tracked changes into the user's own package: only the
// runs of edited paragraphs are rebuilt, every other byte of the document
// part and every other entry of the package is kept as it was.
Result<std::string> write_edits_in_place(std::string_view package_bytes, const std::vector<EditIn>& edits,
                                         const std::string& date);

}  // namespace kestrium::docx
