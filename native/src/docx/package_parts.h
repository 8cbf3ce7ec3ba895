#pragma once

#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <string_view>

#include "docx/zip_package.h"

namespace kestrium::docx {

// Every change and comment the engine writes is signed with the product's
// name and these initials.
inline constexpr const char* kRevisionAuthor = "Kestrium";
inline constexpr const char* kCommentInitials = "KT";

inline constexpr const char* kWordNamespace = "http://schemas.openxmlformats.org/wordprocessingml/2006/main";
inline constexpr const char* kXmlDeclaration = "<?xml version=\"1.0\" encoding=\"UTF-8\" standalone=\"yes\"?>\n";

inline constexpr const char* kDocumentPart = "word/document.xml";
inline constexpr const char* kCommentsPart = "word/comments.xml";
inline constexpr const char* kContentTypesPart = "[Content_Types].xml";
inline constexpr const char* kDocumentRelationshipsPart = "word/_rels/document.xml.rels";

// [Content_Types].xml with the parts a new package holds.
std::string content_types_part(bool with_comments);

// A relationships part holding the given <Relationship> elements.
std::string relationships_part(std::string_view relationship_elements);
std::string relationship_element(std::string_view id, std::string_view type, std::string_view target);
// The package's relationship to its main document part.
std::string office_document_relationship(std::string_view id);
// A document part's relationship to its comments part (Target comments.xml).
std::string comments_relationship(std::string_view id);

// A comments part holding the given w:comment elements.
std::string comments_part(std::string_view comment_elements);

// A w:comment element: one paragraph holding the comment text as given.
std::string comment_element(std::uint32_t id, const std::string& escaped_author, const std::string& escaped_date,
                            const std::string& comment);

// The markup that anchors comment id around a stretch of a paragraph.
std::string comment_range_start(std::uint32_t id);
std::string comment_range_end(std::uint32_t id);

// Whether a requested comment says anything once what XML cannot hold is
// gone: an empty or blank one is not written.
bool comment_has_text(const std::optional<std::string>& comment);

// Reads a part that may be missing or unreadable (not UTF-8); either counts
// as absent.
std::optional<std::string> optional_part(const ZipPackage& package, const char* name);

// The parts of an existing package that new comments touch.
struct CommentParts {
    std::string content_types;
    std::optional<std::string> comments;
    std::optional<std::string> relationships;  // of the document part
};

// Adds comment elements to the package: into its comments part, or into a
// new one with its relationship and its content type. The parts that change
// go into `rewritten` by entry name; false when a part cannot take them.
bool add_comments(CommentParts parts, std::string_view comment_elements, std::map<std::string, std::string>& rewritten);

// The package again with the rewritten parts: original entries keep their
// order, rewritten ones are written anew and the rest copied as stored;
// parts that are new follow in byte order of their names.
std::optional<std::string> rewrite_package(const ZipPackage& package,
                                           const std::map<std::string, std::string>& rewritten);

}  // namespace kestrium::docx
