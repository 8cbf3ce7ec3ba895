#include "docx/reader.h"

#include <algorithm>
#include <optional>
#include <string>
#include <vector>

#include "core/utf8.h"
#include "docx/xml_tokenizer.h"
#include "docx/zip_package.h"

namespace kestrium::docx {
namespace {

struct Paragraph {
    std::size_t number = 0;
    std::string current;   // tracked changes accepted
    std::string original;  // tracked changes rejected
    std::optional<std::string> style;
};

struct CommentAnchor {
    std::string comment_id;
    std::optional<std::size_t> paragraph;
};

struct Comment {
    std::string id;
    std::string author;
    std::string text;
};

std::string paragraph_id(std::size_t number) { return "p" + std::to_string(number); }

// Raw attribute values are taken as written; only their bytes are made valid.
std::string raw_value(const Token& token, std::string_view name) {
    const auto raw = raw_attribute(token, name);
    return raw ? utf8::replace_invalid(*raw) : std::string();
}

class Authors {
public:
    void add(std::string name) {
        if (name.empty() || std::find(names_.begin(), names_.end(), name) != names_.end()) return;
        names_.push_back(std::move(name));
    }
    void collect(const Token& token) { add(decoded_attribute(token, "w:author").value_or("")); }
    const std::vector<std::string>& names() const { return names_; }

private:
    std::vector<std::string> names_;
};

void decrease(int& depth) {
    if (depth > 0) --depth;
}

struct DocumentPart {
    std::vector<Paragraph> paragraphs;  // finished, in number order
    std::vector<CommentAnchor> anchors;
};

std::optional<DocumentPart> read_document_part(std::string_view xml, Authors& authors) {
    DocumentPart part;
    std::vector<Paragraph> open;
    std::size_t counter = 0;
    bool in_text = false;
    bool in_deleted_text = false;
    int insertion_depth = 0;
    int move_source_depth = 0;
    std::string decoded;

    XmlTokenizer tokens(xml);
    Token token;
    while (tokens.next(token)) {
        switch (token.kind) {
            case TokenKind::start:
                if (token.name == "w:p") {
                    open.push_back(Paragraph{++counter, {}, {}, std::nullopt});
                } else if (token.name == "w:t") {
                    in_text = true;
                } else if (token.name == "w:delText") {
                    in_deleted_text = true;
                } else if (token.name == "w:ins" || token.name == "w:moveTo") {
                    authors.collect(token);
                    ++insertion_depth;
                } else if (token.name == "w:moveFrom") {
                    authors.collect(token);
                    ++move_source_depth;
                } else if (token.name == "w:del") {
                    authors.collect(token);
                } else if (token.name == "w:pStyle" && !open.empty()) {
                    const auto style = raw_attribute(token, "w:val");
                    open.back().style = style ? std::optional(utf8::replace_invalid(*style)) : std::nullopt;
                }
                break;
            case TokenKind::end:
                if (token.name == "w:p") {
                    if (!open.empty()) {
                        part.paragraphs.push_back(std::move(open.back()));
                        open.pop_back();
                    }
                } else if (token.name == "w:t") {
                    in_text = false;
                } else if (token.name == "w:delText") {
                    in_deleted_text = false;
                } else if (token.name == "w:ins" || token.name == "w:moveTo") {
                    decrease(insertion_depth);
                } else if (token.name == "w:moveFrom") {
                    decrease(move_source_depth);
                }
                break;
            case TokenKind::empty:
                if (token.name == "w:p") {
                    part.paragraphs.push_back(Paragraph{++counter, {}, {}, std::nullopt});
                } else if (token.name == "w:pStyle" && !open.empty()) {
                    const auto style = raw_attribute(token, "w:val");
                    open.back().style = style ? std::optional(utf8::replace_invalid(*style)) : std::nullopt;
                } else if (token.name == "w:commentRangeStart") {
                    part.anchors.push_back(CommentAnchor{
                        raw_value(token, "w:id"),
                        open.empty() ? std::nullopt : std::optional(open.back().number)});
                }
                break;
            case TokenKind::text: {
                if ((!in_text && !in_deleted_text) || open.empty()) break;
                decoded.clear();
                if (!decode_text(token.body, decoded)) break;
                Paragraph& paragraph = open.back();
                if (in_text && move_source_depth == 0) paragraph.current += decoded;
                if (insertion_depth == 0 || in_deleted_text) paragraph.original += decoded;
                break;
            }
            case TokenKind::other:
                break;
        }
    }
    if (tokens.failed()) return std::nullopt;
    // A paragraph nested in another (a text box) finishes first but carries
    // the higher number.
    std::sort(part.paragraphs.begin(), part.paragraphs.end(),
              [](const Paragraph& a, const Paragraph& b) { return a.number < b.number; });
    return part;
}

// Comments completed before any damage in the part are kept.
std::vector<Comment> read_comments_part(std::string_view xml) {
    std::vector<Comment> comments;
    std::optional<Comment> current;
    bool in_text = false;
    XmlTokenizer tokens(xml);
    Token token;
    while (tokens.next(token)) {
        if (token.kind == TokenKind::start) {
            if (token.name == "w:comment") {
                current = Comment{raw_value(token, "w:id"), decoded_attribute(token, "w:author").value_or(""), {}};
            } else if (token.name == "w:p") {
                if (current && !current->text.empty()) current->text += ' ';
            } else if (token.name == "w:t") {
                in_text = true;
            }
        } else if (token.kind == TokenKind::end) {
            if (token.name == "w:t") {
                in_text = false;
            } else if (token.name == "w:comment" && current) {
                comments.push_back(std::move(*current));
                current.reset();
            }
        } else if (token.kind == TokenKind::text && in_text && current) {
            decode_text(token.body, current->text);
        }
    }
    return comments;
}

json to_json(const DocumentPart& part, const std::vector<Comment>& comments, const Authors& authors) {
    json paragraphs = json::array();
    json changed = json::array();
    for (const auto& paragraph : part.paragraphs) {
        const std::string id = paragraph_id(paragraph.number);
        const std::string_view current = utf8::trim_white_space(paragraph.current);
        const std::string_view original = utf8::trim_white_space(paragraph.original);
        json out;
        out["id"] = id;
        out["text"] = current;
        out["style"] = paragraph.style ? json(*paragraph.style) : json(nullptr);
        paragraphs.push_back(std::move(out));
        if (current != original) {
            json change;
            change["id"] = id;
            change["before"] = original;
            change["after"] = current;
            changed.push_back(std::move(change));
        }
    }
    json comment_list = json::array();
    for (const auto& comment : comments) {
        json out;
        auto anchor = std::find_if(part.anchors.begin(), part.anchors.end(),
                                   [&](const CommentAnchor& a) { return a.comment_id == comment.id; });
        out["paragraph"] = anchor != part.anchors.end() && anchor->paragraph
                               ? json(paragraph_id(*anchor->paragraph))
                               : json(nullptr);
        out["author"] = comment.author;
        out["text"] = utf8::trim_white_space(comment.text);
        comment_list.push_back(std::move(out));
    }
    json result;
    result["paragraphs"] = std::move(paragraphs);
    result["paragraph_count"] = part.paragraphs.size();
    result["changed"] = std::move(changed);
    result["comments"] = std::move(comment_list);
    result["authors"] = authors.names();
    return result;
}

}  // namespace

Result<json> read_docx(std::string_view package_bytes) {
    if (package_bytes.size() > kMaxPackageBytes) return fail("That file is larger than 25 MB.");
    auto package = ZipPackage::open(package_bytes);
    if (!package) return fail("this is not a valid .docx file");

    auto document = package->read("word/document.xml", kMaxDocumentPartBytes);
    switch (document.status) {
        case ZipPackage::EntryStatus::ok:
            break;
        case ZipPackage::EntryStatus::missing:
            return fail("this .docx has no document body");
        case ZipPackage::EntryStatus::too_large:
            return fail("The document body is too large to read (over 512 MB unpacked).");
        case ZipPackage::EntryStatus::damaged:
            return fail("could not read the document body");
    }
    if (!utf8::is_valid(document.bytes)) return fail("could not read the document body");

    Authors authors;
    auto part = read_document_part(document.bytes, authors);
    if (!part) return fail("the document body is malformed");
    document.bytes = std::string();  // the texts are copied out; give the memory back before the comments

    std::vector<Comment> comments;
    auto comments_part = package->read("word/comments.xml", kMaxCommentsPartBytes);
    if (comments_part.status == ZipPackage::EntryStatus::ok && utf8::is_valid(comments_part.bytes)) {
        comments = read_comments_part(comments_part.bytes);
    }
    for (const auto& comment : comments) authors.add(comment.author);
    return to_json(*part, comments, authors);
}

}  // namespace kestrium::docx
