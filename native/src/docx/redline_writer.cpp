/*
 * Builds a new Word package from two lists of paragraph texts. write_redline walks both lists by
 * index and appends paragraph XML to one body string. RevisionWriter holds that string by
 * reference, so its runs land between the paragraph and comment range tags written around them.
 * Comment bodies gather in a second string, and after the loop the package gets its comment parts
 * if a comment was written.
 */
#include "docx/redline_writer.h"

#include "docx/package_parts.h"
#include "docx/word_diff.h"
#include "docx/xml_escape.h"
#include "docx/zip_package.h"
#include "foundation/utf8.h"

namespace kestrium::docx {
namespace {

// Lengths are in twentieths of a point: 12240 by 15840 is 8.5 by 11 inches, and a margin of 1440
// is one inch. The section properties have to come last in the body.
constexpr const char* kSectionProperties =
    "<w:sectPr><w:pgSz w:w=\"12240\" w:h=\"15840\"/><w:pgMar w:top=\"1440\" w:right=\"1440\" w:bottom=\"1440\" "
    "w:left=\"1440\" w:header=\"720\" w:footer=\"720\" w:gutter=\"0\"/></w:sectPr>";

class RevisionWriter {
public:
    // attributes_ begins with the quote that closes w:id, so the id must be appended directly
    // before it. Author and date go in as they are and must be escaped by the caller.
    RevisionWriter(std::string& out, const std::string& author, const std::string& date)
        : out_(out), attributes_("\" w:author=\"" + author + "\" w:date=\"" + date + "\">") {}

    void unchanged(const std::string& text) {
        if (text.empty()) return;
        out_ += "<w:r><w:t xml:space=\"preserve\">" + xml_escape(text) + "</w:t></w:r>";
    }
    void deleted(const std::string& text) {
        out_ += "<w:del w:id=\"" + std::to_string(next_id_++) + attributes_ +
                "<w:r><w:delText xml:space=\"preserve\">" + xml_escape(text) + "</w:delText></w:r></w:del>";
    }
    void inserted(const std::string& text) {
        out_ += "<w:ins w:id=\"" + std::to_string(next_id_++) + attributes_ + "<w:r><w:t xml:space=\"preserve\">" +
                xml_escape(text) + "</w:t></w:r></w:ins>";
    }

private:
    std::string& out_;
    std::string attributes_;
    // Shared by deletions and insertions, and counted apart from the comment ids.
    std::uint32_t next_id_ = 1;
};

}  // namespace

Result<std::string> write_redline(const RedlineRequest& request) {
    if (request.original.empty()) return fail("That document has no text to redline.");
    const std::string author = xml_escape(kRevisionAuthor);
    const std::string date = xml_escape(request.date);

    std::string body;
    std::string comments;
    RevisionWriter revisions(body, author, date);
    std::uint32_t comment_id = 1;
    // The shorter list is padded with empty texts. With two original and three revised paragraphs,
    // the third is compared with an empty text.
    const std::size_t paragraphs = std::max(request.original.size(), request.revised.size());
    for (std::size_t j = 0; j < paragraphs; ++j) {
        // Characters Word cannot open are gone before comparing, so they
        // cannot show up as changes either.
        const std::string old_text = j < request.original.size() ? xml_allowed(request.original[j]) : std::string();
        const std::string new_text = j < request.revised.size() ? xml_allowed(request.revised[j]) : std::string();
        if (old_text.empty() && new_text.empty()) {
            body += "<w:p></w:p>";
            continue;
        }
        // A named object lets the conditional below yield a reference; a temporary there would
        // make it copy the comment.
        const std::optional<std::string> no_comment;
        const auto& comment = j < request.comments.size() ? request.comments[j] : no_comment;
        const bool commented = comment_has_text(comment);
        body += "<w:p>";
        if (commented) body += comment_range_start(comment_id);
        if (old_text != new_text) {
            for (const auto& piece : word_diff(old_text, new_text)) {
                switch (piece.tag) {
                    case PieceTag::unchanged:
                        revisions.unchanged(piece.text);
                        break;
                    case PieceTag::deleted:
                        revisions.deleted(piece.text);
                        break;
                    case PieceTag::inserted:
                        revisions.inserted(piece.text);
                        break;
                }
            }
        } else {
            revisions.unchanged(old_text);
        }
        if (commented) {
            body += comment_range_end(comment_id);
            comments += comment_element(comment_id, author, date, *comment);
            // Advanced when a comment is written, so ids run 1, 2, 3 without gaps, and a value
            // above 1 after the loop means there is at least one comment.
            ++comment_id;
        }
        body += "</w:p>";
    }

    const std::string namespace_attribute = std::string(" xmlns:w=\"") + kWordNamespace + "\"";
    const bool with_comments = comment_id > 1;
    std::vector<ZipEntry> entries = {
        {kContentTypesPart, content_types_part(with_comments)},
        {"_rels/.rels", relationships_part(office_document_relationship("rId1"))},
        {kDocumentPart, std::string(kXmlDeclaration) + "<w:document" + namespace_attribute + "><w:body>" + body +
                            kSectionProperties + "</w:body></w:document>"},
    };
    // These two parts and the flag given to content_types_part must agree. Reusing rId1 is fine,
    // because relationship ids are scoped to their own relationships part.
    if (with_comments) {
        entries.push_back({kCommentsPart, comments_part(comments)});
        entries.push_back({kDocumentRelationshipsPart, relationships_part(comments_relationship("rId1"))});
    }
    auto package = write_package(entries);
    if (!package) return fail("Could not create the redline. Please try again.");
    return std::move(*package);
}

}  // namespace kestrium::docx
