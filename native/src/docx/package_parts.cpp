/*
 * Builds the XML parts of a .docx package as strings and works new comments into a package that
 * exists already. add_comments() edits its own copies of the parts and files each changed one in a
 * map under its entry name; rewrite_package() then merges that map with the original entries.
 * Apart from the comment text in comment_element(), the strings passed to the builders go into the
 * markup as they are, so callers must hand over escaped values or finished elements.
 */
#include "docx/package_parts.h"

#include <set>
#include <vector>

#include "docx/reader.h"
#include "docx/xml_escape.h"
#include "docx/xml_tokenizer.h"
#include "foundation/utf8.h"

namespace kestrium::docx {
namespace {

constexpr const char* kRelationshipsNamespace = "http://schemas.openxmlformats.org/package/2006/relationships";
constexpr const char* kOfficeDocumentType =
    "http://schemas.openxmlformats.org/officeDocument/2006/relationships/officeDocument";
constexpr const char* kCommentsType = "http://schemas.openxmlformats.org/officeDocument/2006/relationships/comments";
// The part name starts with a slash here, unlike the zip entry name in kCommentsPart.
constexpr const char* kCommentsOverride =
    "<Override PartName=\"/word/comments.xml\" "
    "ContentType=\"application/vnd.openxmlformats-officedocument.wordprocessingml.comments+xml\"/>";

// Puts the addition in front of the last occurrence of the closing tag, which makes it the root's
// last content. Without such a tag the text stays untouched.
bool insert_before_last(std::string& text, std::string_view closing, std::string_view addition) {
    const std::size_t at = text.rfind(closing);
    if (at == std::string::npos) return false;
    text.insert(at, addition);
    return true;
}

// New comments go before the last </w:comments>. A part with no comments
// yet may close its root at once (<w:comments .../>), which is a valid,
// readable part: the root is then opened to take them.
bool append_comments(std::string& part, std::string_view new_comments) {
    if (insert_before_last(part, "</w:comments>", new_comments)) return true;
    XmlTokenizer tokens(part);
    Token token;
    while (tokens.next(token)) {
        // The root is open, yet its closing tag was not found as written above, so there is no
        // known place to insert.
        if (token.kind == TokenKind::start) return false;
        if (token.kind != TokenKind::empty) continue;
        if (token.name != "w:comments") return false;
        // token.raw points into part, so the offset and the new text must both be taken before
        // replace() changes those bytes.
        const std::size_t at = static_cast<std::size_t>(token.raw.data() - part.data());
        // Drops the two characters "/>", so that <w:comments a="b"/> turns into <w:comments
        // a="b">.
        std::string opened(token.raw.substr(0, token.raw.size() - 2));
        opened += ">";
        opened += new_comments;
        opened += "</w:comments>";
        part.replace(at, token.raw.size(), opened);
        return true;
    }
    return false;
}

}  // namespace

std::string content_types_part(bool with_comments) {
    std::string xml =
        std::string(kXmlDeclaration) +
        "<Types xmlns=\"http://schemas.openxmlformats.org/package/2006/content-types\">"
        "<Default Extension=\"rels\" ContentType=\"application/vnd.openxmlformats-package.relationships+xml\"/>"
        "<Default Extension=\"xml\" ContentType=\"application/xml\"/>"
        "<Override PartName=\"/word/document.xml\" "
        "ContentType=\"application/vnd.openxmlformats-officedocument.wordprocessingml.document.main+xml\"/>";
    if (with_comments) xml += kCommentsOverride;
    return xml + "</Types>";
}

std::string relationships_part(std::string_view relationship_elements) {
    return std::string(kXmlDeclaration) + "<Relationships xmlns=\"" + kRelationshipsNamespace + "\">" +
           std::string(relationship_elements) + "</Relationships>";
}

std::string relationship_element(std::string_view id, std::string_view type, std::string_view target) {
    return "<Relationship Id=\"" + std::string(id) + "\" Type=\"" + std::string(type) + "\" Target=\"" +
           std::string(target) + "\"/>";
}

std::string office_document_relationship(std::string_view id) {
    return relationship_element(id, kOfficeDocumentType, kDocumentPart);
}

// The target is relative to the document part's folder, so it leads to word/comments.xml.
std::string comments_relationship(std::string_view id) {
    return relationship_element(id, kCommentsType, "comments.xml");
}

std::string comments_part(std::string_view comment_elements) {
    return std::string(kXmlDeclaration) + "<w:comments xmlns:w=\"" + kWordNamespace + "\">" +
           std::string(comment_elements) + "</w:comments>";
}

// Author and date come in escaped and are not escaped again, as that would show entities to the
// reader; the comment comes in plain and is escaped here. The xml:space attribute keeps spaces at
// its ends.
std::string comment_element(std::uint32_t id, const std::string& escaped_author, const std::string& escaped_date,
                            const std::string& comment) {
    return "<w:comment w:id=\"" + std::to_string(id) + "\" w:author=\"" + escaped_author + "\" w:date=\"" +
           escaped_date + "\" w:initials=\"" + kCommentInitials + "\"><w:p><w:r><w:t xml:space=\"preserve\">" +
           xml_escape(comment) + "</w:t></w:r></w:p></w:comment>";
}

std::string comment_range_start(std::uint32_t id) {
    return "<w:commentRangeStart w:id=\"" + std::to_string(id) + "\"/>";
}

// The reference sits in a run of its own, so this markup belongs between runs, not inside one. Its
// id must equal that of the range start and of the w:comment element.
std::string comment_range_end(std::uint32_t id) {
    const std::string n = std::to_string(id);
    return "<w:commentRangeEnd w:id=\"" + n + "\"/><w:r><w:commentReference w:id=\"" + n + "\"/></w:r>";
}

bool comment_has_text(const std::optional<std::string>& comment) {
    return comment && !utf8::trim_white_space(xml_allowed(*comment)).empty();
}

// Any status but ok gives nullopt, which includes a part over the size limit.
std::optional<std::string> optional_part(const ZipPackage& package, const char* name) {
    auto entry = package.read(name, kMaxDocumentPartBytes);
    if (entry.status != ZipPackage::EntryStatus::ok || !utf8::is_valid(entry.bytes)) return std::nullopt;
    return std::move(entry.bytes);
}

// On false, rewritten may already hold the new comments part, so the map is not fit for writing a
// package.
bool add_comments(CommentParts parts, std::string_view comment_elements,
                  std::map<std::string, std::string>& rewritten) {
    if (parts.comments) {
        // An existing comments part is the only one changed; relationships and content types are
        // left as they stand.
        if (!append_comments(*parts.comments, comment_elements)) return false;
        rewritten[kCommentsPart] = std::move(*parts.comments);
        return true;
    }
    rewritten[kCommentsPart] = comments_part(comment_elements);
    // An id of our own that the document's relationships do not use yet.
    std::string rels = parts.relationships.value_or(relationships_part(""));
    // The closing quote in the search makes the match exact: Id="rIdKT12" does not count as
    // rIdKT1. With rIdKT1 and rIdKT2 taken, n ends at 3.
    std::size_t n = 1;
    while (rels.find("Id=\"rIdKT" + std::to_string(n) + "\"") != std::string::npos) ++n;
    if (!insert_before_last(rels, "</Relationships>", comments_relationship("rIdKT" + std::to_string(n)))) return false;
    rewritten[kDocumentRelationshipsPart] = std::move(rels);
    // A part name that is already declared gets no second Override, and the content types are then
    // not listed as rewritten.
    if (parts.content_types.find("/word/comments.xml") == std::string::npos) {
        if (!insert_before_last(parts.content_types, "</Types>", kCommentsOverride)) return false;
        rewritten[kContentTypesPart] = std::move(parts.content_types);
    }
    return true;
}

std::optional<std::string> rewrite_package(const ZipPackage& package,
                                           const std::map<std::string, std::string>& rewritten) {
    std::vector<PackageEntry> entries;
    const auto names = package.names();
    std::set<std::string> written_anew;
    for (std::size_t i = 0; i < names.size(); ++i) {
        auto found = rewritten.find(names[i]);
        if (found != rewritten.end()) {
            entries.push_back({names[i], found->second, std::nullopt});
            written_anew.insert(names[i]);
        } else {
            // An index in place of bytes marks an entry to be copied from the package, which is
            // why write_package() is given the package too.
            entries.push_back({names[i], {}, i});
        }
    }
    // What is left has no entry in the package. With entries A, B, C and rewritten B and D, the
    // result is A, the new B, C, D.
    for (const auto& [name, bytes] : rewritten) {
        if (!written_anew.contains(name)) entries.push_back({name, bytes, std::nullopt});
    }
    return write_package(entries, &package);
}

}  // namespace kestrium::docx
