#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "core/json.h"
#include "core/result.h"

namespace kestrium::docx {

// Every change and comment the engine writes is signed with the product's
// name and these initials.
inline constexpr const char* kRevisionAuthor = "Kestrium";
inline constexpr const char* kCommentInitials = "KT";

inline constexpr const char* kWordNamespace = "http://schemas.openxmlformats.org/wordprocessingml/2006/main";
inline constexpr const char* kXmlDeclaration = "<?xml version=\"1.0\" encoding=\"UTF-8\" standalone=\"yes\"?>\n";

struct RedlineRequest {
    std::vector<std::string> original;  // paragraph texts before the changes
    std::vector<std::string> revised;   // after, entry for entry
    std::vector<std::optional<std::string>> comments;
    std::string date;  // copied into every w:date
};

// A w:comment element: one paragraph holding the comment text as given.
std::string comment_element(std::uint32_t id, const std::string& escaped_author, const std::string& escaped_date,
                            const std::string& comment);

// A new Word package whose paragraphs carry every difference between the
// original and revised texts as tracked deletions and insertions, with the
// comments in the margin.
Result<std::string> write_redline(const RedlineRequest& request);

// The command: the package as Base64.
Result<json> build_redline(const std::vector<std::string>& original, const std::vector<std::string>& revised,
                           const std::vector<std::optional<std::string>>& comments, const std::string& date);

}  // namespace kestrium::docx
