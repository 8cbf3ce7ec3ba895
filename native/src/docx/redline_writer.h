#pragma once

#include <optional>
#include <string>
#include <vector>

#include "foundation/result.h"

namespace kestrium::docx {

struct RedlineRequest {
    std::vector<std::string> original;  // paragraph texts before the changes
    std::vector<std::string> revised;   // after, entry for entry
    std::vector<std::optional<std::string>> comments;
    std::string date;  // copied into every w:date
};

// A new Word package whose paragraphs carry every difference between the
// original and revised texts as tracked deletions and insertions, with the
// comments in the margin.
Result<std::string> write_redline(const RedlineRequest& request);

}  // namespace kestrium::docx
