#include "docx/reader.h"

#include <algorithm>
#include <optional>
#include <string>
#include <unordered_map>
#include <vector>

#include "docx/paragraph_id.h"
#include "docx/paragraph_map.h"
#include "docx/xml_tokenizer.h"
#include "docx/zip_package.h"
#include "foundation/utf8.h"

namespace kestrium::docx {
namespace {

// Most paragraphs carry no tracked change, so their original text is the
// current one; it gets a string of its own only once the two part ways.
struct Paragraph {
    explicit Paragraph(std::size_t paragraph_number) : number(paragraph_number) {}

    std::size_t number = 0;
    std::string current;  // tracked changes accepted
    std::string original;  // tracked changes rejected, once diverged
    bool diverged = false;
    std::optional<std::string> style;

    void append(std::string_view text, bool to_current, bool to_original) {
        if (to_current && to_original && !diverged) {
            current += text;
            return;
        }
        if (!diverged && (to_current || to_original)) {
            original = current;
            diverged = true;
        }
        if (to_current) current += text;
        if (to_original) original += text;
    }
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

// The elements the reader acts on. Most tokens are other elements, so the
// name is sorted by length first and compared at most twice.
enum class Element { other, p, r, t, del_text, ins, move_to, move_from, del, p_style, comment_range_start, spacing_mark };

Element classify(std::string_view name) {
    switch (name.size()) {
        case 3:
            return name == "w:p" ? Element::p : name == "w:t" ? Element::t : name == "w:r" ? Element::r : Element::other;
        case 4:
            return name == "w:br" || name == "w:cr" ? Element::spacing_mark : Element::other;
        case 5:
            return name == "w:ins"   ? Element::ins
                   : name == "w:del" ? Element::del
                   : name == "w:tab" ? Element::spacing_mark
                                     : Element::other;
        case 8:
            return name == "w:moveTo" ? Element::move_to : name == "w:pStyle" ? Element::p_style : Element::other;
        case 9:
            return name == "w:delText" ? Element::del_text : Element::other;
        case 10:
            return name == "w:moveFrom" ? Element::move_from : Element::other;
        case 19:
            return name == "w:commentRangeStart" ? Element::comment_range_start : Element::other;
        default:
            return Element::other;
    }
}

void set_style(std::vector<Paragraph>& open, const Token& token) {
    if (open.empty()) return;
    const auto style = raw_attribute(token, "w:val");
    open.back().style = style ? std::optional(utf8::replace_invalid(*style)) : std::nullopt;
}

std::optional<DocumentPart> read_document_part(std::string_view xml, Authors& authors) {
    DocumentPart part;
    std::vector<Paragraph> open;
    std::size_t counter = 0;
    bool in_text = false;
    bool in_deleted_text = false;
    int insertion_depth = 0;
    int move_source_depth = 0;
    int deletion_depth = 0;
    // Tab stops in paragraph properties are also w:tab; only those inside a
    // run are characters of the text.
    int run_depth = 0;
    std::string decoded;
    // What a reader sees with every change accepted leaves out deletions and
    // move sources; with every change rejected, it leaves out insertions and
    // move destinations, and so also text one reviser inserted and another
    // deleted, which was never in the original.
    const auto seen_now = [&] { return deletion_depth == 0 && move_source_depth == 0; };
    const auto seen_before = [&] { return insertion_depth == 0; };
    const auto add_spacing_mark = [&] {
        if (run_depth == 0 || open.empty()) return;
        open.back().append(std::string_view(&kSpacingMarkText, 1), seen_now(), seen_before());
    };

    XmlTokenizer tokens(xml);
    Token token;
    while (tokens.next(token)) {
        switch (token.kind) {
            case TokenKind::start:
                switch (classify(token.name)) {
                    case Element::p: open.emplace_back(++counter); break;
                    case Element::r: ++run_depth; break;
                    case Element::spacing_mark: add_spacing_mark(); break;
                    case Element::t: in_text = true; break;
                    case Element::del_text: in_deleted_text = true; break;
                    case Element::ins:
                    case Element::move_to:
                        authors.collect(token);
                        ++insertion_depth;
                        break;
                    case Element::move_from:
                        authors.collect(token);
                        ++move_source_depth;
                        break;
                    case Element::del:
                        authors.collect(token);
                        ++deletion_depth;
                        break;
                    case Element::p_style: set_style(open, token); break;
                    case Element::comment_range_start:
                    case Element::other: break;
                }
                break;
            case TokenKind::end:
                switch (classify(token.name)) {
                    case Element::p:
                        if (!open.empty()) {
                            part.paragraphs.push_back(std::move(open.back()));
                            open.pop_back();
                        }
                        break;
                    case Element::r: decrease(run_depth); break;
                    case Element::del: decrease(deletion_depth); break;
                    case Element::t: in_text = false; break;
                    case Element::del_text: in_deleted_text = false; break;
                    case Element::ins:
                    case Element::move_to: decrease(insertion_depth); break;
                    case Element::move_from: decrease(move_source_depth); break;
                    default: break;
                }
                break;
            case TokenKind::empty:
                switch (classify(token.name)) {
                    case Element::p: part.paragraphs.emplace_back(++counter); break;
                    case Element::p_style: set_style(open, token); break;
                    case Element::spacing_mark: add_spacing_mark(); break;
                    case Element::comment_range_start:
                        part.anchors.push_back(CommentAnchor{
                            raw_value(token, "w:id"),
                            open.empty() ? std::nullopt : std::optional(open.back().number)});
                        break;
                    default: break;
                }
                break;
            case TokenKind::text:
                if ((!in_text && !in_deleted_text) || open.empty()) break;
                decoded.clear();
                if (!decode_text(token.body, decoded)) break;
                open.back().append(decoded, in_text && move_source_depth == 0, seen_before());
                break;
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

// Trims in place, so the text can move into the result without a copy.
void trim(std::string& text) {
    const std::string_view kept = utf8::trim_white_space(text);
    const std::size_t begin = static_cast<std::size_t>(kept.data() - text.data());
    text.resize(begin + kept.size());
    text.erase(0, begin);
}

json to_json(DocumentPart& part, const std::vector<Comment>& comments, const Authors& authors) {
    json paragraphs = json::array();
    json changed = json::array();
    for (auto& paragraph : part.paragraphs) {
        std::string id = paragraph_id(paragraph.number);
        trim(paragraph.current);
        if (paragraph.diverged) {
            trim(paragraph.original);
            if (paragraph.original != paragraph.current) {
                json change;
                change["id"] = id;
                change["before"] = std::move(paragraph.original);
                change["after"] = paragraph.current;
                changed.push_back(std::move(change));
            }
        }
        json out;
        out["id"] = std::move(id);
        out["text"] = std::move(paragraph.current);
        out["style"] = paragraph.style ? json(std::move(*paragraph.style)) : json(nullptr);
        paragraphs.push_back(std::move(out));
    }
    const std::size_t paragraph_count = part.paragraphs.size();
    // The first anchor of each comment id, in document order.
    std::unordered_map<std::string_view, const CommentAnchor*> first_anchor;
    for (const auto& anchor : part.anchors) first_anchor.try_emplace(anchor.comment_id, &anchor);
    json comment_list = json::array();
    for (const auto& comment : comments) {
        json out;
        auto anchor = first_anchor.find(comment.id);
        out["paragraph"] = anchor != first_anchor.end() && anchor->second->paragraph
                               ? json(paragraph_id(*anchor->second->paragraph))
                               : json(nullptr);
        out["author"] = comment.author;
        out["text"] = utf8::trim_white_space(comment.text);
        comment_list.push_back(std::move(out));
    }
    json result;
    result["paragraphs"] = std::move(paragraphs);
    result["paragraph_count"] = paragraph_count;
    result["changed"] = std::move(changed);
    result["comments"] = std::move(comment_list);
    result["authors"] = authors.names();
    return result;
}

}  // namespace

Result<json> read_docx(std::string_view package_bytes) {
    if (package_bytes.size() > kMaxPackageBytes) return fail(kPackageTooLarge);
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
    // The texts are copied out: give the part's memory back before building
    // the result (assigning an empty string would keep the buffer).
    std::string().swap(document.bytes);

    std::vector<Comment> comments;
    auto comments_part = package->read("word/comments.xml", kMaxCommentsPartBytes);
    if (comments_part.status == ZipPackage::EntryStatus::ok && utf8::is_valid(comments_part.bytes)) {
        comments = read_comments_part(comments_part.bytes);
    }
    for (const auto& comment : comments) authors.add(comment.author);
    return to_json(*part, comments, authors);
}

}  // namespace kestrium::docx
