#include "docx/redline_writer.h"

#include "core/base64.h"
#include "core/utf8.h"
#include "docx/word_diff.h"
#include "docx/xml_escape.h"
#include "docx/zip_package.h"

namespace kestrium::docx {
namespace {

constexpr const char* kSectionProperties =
    "<w:sectPr><w:pgSz w:w=\"12240\" w:h=\"15840\"/><w:pgMar w:top=\"1440\" w:right=\"1440\" w:bottom=\"1440\" "
    "w:left=\"1440\" w:header=\"720\" w:footer=\"720\" w:gutter=\"0\"/></w:sectPr>";

std::string content_types(bool with_comments) {
    std::string xml = std::string(kXmlDeclaration) +
                      "<Types xmlns=\"http://schemas.openxmlformats.org/package/2006/content-types\">"
                      "<Default Extension=\"rels\" ContentType=\"application/vnd.openxmlformats-package.relationships+xml\"/>"
                      "<Default Extension=\"xml\" ContentType=\"application/xml\"/>"
                      "<Override PartName=\"/word/document.xml\" "
                      "ContentType=\"application/vnd.openxmlformats-officedocument.wordprocessingml.document.main+xml\"/>";
    if (with_comments) {
        xml += "<Override PartName=\"/word/comments.xml\" "
               "ContentType=\"application/vnd.openxmlformats-officedocument.wordprocessingml.comments+xml\"/>";
    }
    return xml + "</Types>";
}

std::string relationships(const char* type, const char* target) {
    return std::string(kXmlDeclaration) +
           "<Relationships xmlns=\"http://schemas.openxmlformats.org/package/2006/relationships\">"
           "<Relationship Id=\"rId1\" Type=\"" + type + "\" Target=\"" + target + "\"/></Relationships>";
}

class RevisionWriter {
public:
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
    std::uint32_t next_id_ = 1;
};

bool has_text(const std::optional<std::string>& comment) {
    return comment && !utf8::trim_white_space(xml_allowed(*comment)).empty();
}

}  // namespace

std::string comment_element(std::uint32_t id, const std::string& escaped_author, const std::string& escaped_date,
                            const std::string& comment) {
    return "<w:comment w:id=\"" + std::to_string(id) + "\" w:author=\"" + escaped_author + "\" w:date=\"" +
           escaped_date + "\" w:initials=\"" + kCommentInitials + "\"><w:p><w:r><w:t xml:space=\"preserve\">" +
           xml_escape(comment) + "</w:t></w:r></w:p></w:comment>";
}

Result<std::string> write_redline(const RedlineRequest& request) {
    if (request.original.empty()) return fail("That document has no text to redline.");
    const std::string author = xml_escape(kRevisionAuthor);
    const std::string date = xml_escape(request.date);

    std::string body;
    std::string comments;
    RevisionWriter revisions(body, author, date);
    std::uint32_t comment_id = 1;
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
        const std::optional<std::string> no_comment;
        const auto& comment = j < request.comments.size() ? request.comments[j] : no_comment;
        const bool commented = has_text(comment);
        const std::string id = std::to_string(comment_id);
        body += "<w:p>";
        if (commented) body += "<w:commentRangeStart w:id=\"" + id + "\"/>";
        if (old_text != new_text) {
            for (const auto& piece : word_diff(old_text, new_text)) {
                switch (piece.tag) {
                    case PieceTag::unchanged: revisions.unchanged(piece.text); break;
                    case PieceTag::deleted: revisions.deleted(piece.text); break;
                    case PieceTag::inserted: revisions.inserted(piece.text); break;
                }
            }
        } else {
            revisions.unchanged(old_text);
        }
        if (commented) {
            body += "<w:commentRangeEnd w:id=\"" + id + "\"/><w:r><w:commentReference w:id=\"" + id + "\"/></w:r>";
            comments += comment_element(comment_id, author, date, *comment);
            ++comment_id;
        }
        body += "</w:p>";
    }

    const std::string namespace_attribute = std::string(" xmlns:w=\"") + kWordNamespace + "\"";
    const bool with_comments = comment_id > 1;
    std::vector<ZipEntry> entries = {
        {"[Content_Types].xml", content_types(with_comments)},
        {"_rels/.rels",
         relationships("http://schemas.openxmlformats.org/officeDocument/2006/relationships/officeDocument",
                       "word/document.xml")},
        {"word/document.xml", std::string(kXmlDeclaration) + "<w:document" + namespace_attribute + "><w:body>" + body +
                                  kSectionProperties + "</w:body></w:document>"},
    };
    if (with_comments) {
        entries.push_back({"word/comments.xml",
                           std::string(kXmlDeclaration) + "<w:comments" + namespace_attribute + ">" + comments + "</w:comments>"});
        entries.push_back({"word/_rels/document.xml.rels",
                           relationships("http://schemas.openxmlformats.org/officeDocument/2006/relationships/comments",
                                         "comments.xml")});
    }
    auto package = write_package(entries);
    if (!package) return fail("Could not create the redline. Please try again.");
    return std::move(*package);
}

Result<json> build_redline(const std::vector<std::string>& original, const std::vector<std::string>& revised,
                           const std::vector<std::optional<std::string>>& comments, const std::string& date) {
    auto package = write_redline({original, revised, comments, date});
    if (!package) return package.failure();
    return json(base64::encode(*package));
}

}  // namespace kestrium::docx
