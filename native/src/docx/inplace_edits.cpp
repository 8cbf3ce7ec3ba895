#include "docx/inplace_edits.h"

#include <algorithm>
#include <charconv>
#include <deque>
#include <map>
#include <set>
#include <unordered_map>
#include <unordered_set>

#include "core/base64.h"
#include "core/utf8.h"
#include "docx/reader.h"
#include "docx/redline_writer.h"
#include "docx/word_diff.h"
#include "docx/xml_escape.h"
#include "docx/xml_tokenizer.h"
#include "docx/zip_package.h"

namespace kestrium::docx {
namespace {

constexpr const char* kUnreadable = "Could not read that Word document.";
constexpr const char* kNoSuchParagraph = "That change points at a paragraph that isn't in the document.";
constexpr const char* kCommentsType = "http://schemas.openxmlformats.org/officeDocument/2006/relationships/comments";

// A part cut into tokens, with the index of each start tag's end tag.
struct TokenizedPart {
    std::vector<Token> tokens;
    std::vector<std::size_t> match;  // for a start tag: its end tag; otherwise the token itself
};

std::optional<TokenizedPart> tokenize(std::string_view xml) {
    TokenizedPart part;
    part.tokens.reserve(xml.size() / 24);
    XmlTokenizer tokenizer(xml);
    Token token;
    std::vector<std::size_t> open;
    while (tokenizer.next(token)) {
        const std::size_t index = part.tokens.size();
        part.tokens.push_back(token);
        part.match.push_back(index);
        if (token.kind == TokenKind::start) {
            open.push_back(index);
        } else if (token.kind == TokenKind::end) {
            part.match[open.back()] = index;  // the tokenizer checked the names
            open.pop_back();
        }
    }
    if (tokenizer.failed() || !open.empty()) return std::nullopt;
    return part;
}

bool is_tag(const Token& token, TokenKind kind, std::string_view name) { return token.kind == kind && token.name == name; }
bool opens(const Token& token, std::string_view name) {
    return (token.kind == TokenKind::start || token.kind == TokenKind::empty) && token.name == name;
}

// The bytes of tokens first..last, as they stand in the part.
std::string_view raw_span(const TokenizedPart& part, std::size_t first, std::size_t last) {
    const char* begin = part.tokens[first].raw.data();
    const char* end = part.tokens[last].raw.data() + part.tokens[last].raw.size();
    return {begin, static_cast<std::size_t>(end - begin)};
}

bool run_holds_paragraph(const TokenizedPart& part, std::size_t run) {
    for (std::size_t j = run + 1; j < part.match[run]; ++j) {
        if (opens(part.tokens[j], "w:p")) return true;
    }
    return false;
}

// The decoded text of the w:t elements between first and last.
void append_run_text(const TokenizedPart& part, std::size_t first, std::size_t last, std::string& out) {
    for (std::size_t j = first; j < last; ++j) {
        if (!is_tag(part.tokens[j], TokenKind::start, "w:t")) continue;
        for (std::size_t k = j + 1; k < part.match[j]; ++k) {
            if (part.tokens[k].kind == TokenKind::text) decode_text(part.tokens[k].body, out);
        }
        j = part.match[j];
    }
}

struct ParagraphMaps {
    std::unordered_map<std::size_t, std::string> visible;  // what a reader sees, changes accepted
    std::unordered_set<std::size_t> with_moves;
};

ParagraphMaps map_paragraphs(const TokenizedPart& part) {
    ParagraphMaps maps;
    std::vector<std::size_t> open;
    std::size_t counter = 0;
    for (std::size_t i = 0; i < part.tokens.size(); ++i) {
        const Token& token = part.tokens[i];
        if (is_tag(token, TokenKind::start, "w:p")) {
            open.push_back(++counter);
            maps.visible[counter];
        } else if (is_tag(token, TokenKind::end, "w:p")) {
            if (!open.empty()) open.pop_back();
        } else if (is_tag(token, TokenKind::empty, "w:p")) {
            maps.visible[++counter];
        } else if (opens(token, "w:moveFrom") || opens(token, "w:moveTo")) {
            if (!open.empty()) maps.with_moves.insert(open.back());
        } else if (is_tag(token, TokenKind::start, "w:r") && !run_holds_paragraph(part, i)) {
            if (!open.empty()) append_run_text(part, i + 1, part.match[i], maps.visible[open.back()]);
            i = part.match[i];
        }
    }
    return maps;
}

// "p" and a decimal number, with an optional "+" and leading zeros. A number
// too large for any document still parses, and then names no paragraph.
std::optional<std::size_t> paragraph_number(std::string_view id) {
    if (id.size() < 2 || id[0] != 'p') return std::nullopt;
    id.remove_prefix(1);
    if (id[0] == '+') id.remove_prefix(1);
    if (id.empty()) return std::nullopt;
    std::size_t number = 0;
    for (char c : id) {
        if (c < '0' || c > '9') return std::nullopt;
        number = number > 100'000'000'000ULL ? number : number * 10 + static_cast<std::size_t>(c - '0');
    }
    return number;
}

// One more than the largest w:id="N" anywhere in the texts.
std::uint32_t first_free_id(std::initializer_list<std::string_view> parts) {
    std::uint32_t largest = 0;
    constexpr std::string_view marker = "w:id=\"";
    for (auto text : parts) {
        for (std::size_t at = text.find(marker); at != std::string_view::npos; at = text.find(marker, at + 1)) {
            const std::size_t start = at + marker.size();
            const std::size_t close = text.find('"', start);
            if (close == std::string_view::npos) break;
            std::string_view digits = text.substr(start, close - start);
            if (!digits.empty() && digits[0] == '+') digits.remove_prefix(1);
            std::uint32_t value = 0;
            const auto [end, error] = std::from_chars(digits.data(), digits.data() + digits.size(), value);
            if (error == std::errc() && end == digits.data() + digits.size() && !digits.empty()) {
                largest = std::max(largest, value);
            }
        }
    }
    return largest + 1;
}

std::size_t char_count(std::string_view text) {
    std::size_t count = 0;
    for (char c : text) count += (static_cast<unsigned char>(c) & 0xC0) != 0x80;
    return count;
}

// The byte length of the first `chars` characters of text.
std::size_t bytes_of_chars(std::string_view text, std::size_t chars) {
    std::size_t i = 0;
    while (chars > 0 && i < text.size()) {
        utf8::next(text, i);
        --chars;
    }
    return i;
}

std::size_t leading_white_space(std::string_view text) {
    return char_count(text.substr(0, static_cast<std::size_t>(utf8::trim_white_space(text).data() - text.data())));
}

bool has_text(const std::optional<std::string>& comment) {
    return comment && !utf8::trim_white_space(xml_allowed(*comment)).empty();
}

struct Step {
    enum Kind { keep, remove, insert } kind;
    std::size_t count = 0;  // characters, for keep and remove
    std::string text;       // for insert
};

// What the edit does to the paragraph's visible text: its own leading and
// trailing white space stays; the words between follow the word diff.
std::deque<Step> edit_plan(std::string_view old_text, std::string_view new_text) {
    std::deque<Step> plan;
    const std::string_view old_core = utf8::trim_white_space(old_text);
    const std::size_t leading = leading_white_space(old_text);
    if (leading > 0) plan.push_back({Step::keep, leading, {}});
    for (auto& piece : word_diff(old_core, utf8::trim_white_space(new_text))) {
        switch (piece.tag) {
            case PieceTag::unchanged: plan.push_back({Step::keep, char_count(piece.text), {}}); break;
            case PieceTag::deleted: plan.push_back({Step::remove, char_count(piece.text), {}}); break;
            case PieceTag::inserted: plan.push_back({Step::insert, 0, std::move(piece.text)}); break;
        }
    }
    const std::size_t trailing = char_count(old_text) - leading - char_count(old_core);
    if (!old_core.empty() && trailing > 0) plan.push_back({Step::keep, trailing, {}});
    if (old_core.empty() && leading > 0) plan.push_back({Step::keep, leading, {}});
    return plan;
}

struct OpenParagraph {
    bool edited = false;
    std::deque<Step> plan;
    std::optional<std::uint32_t> comment_id;
    std::optional<std::string> last_run_properties;
    bool in_field_result = false;
    bool unsupported = false;
};

class DocumentRewriter {
public:
    DocumentRewriter(const TokenizedPart& part, std::size_t part_size,
                     const std::map<std::size_t, const EditIn*>& edits,
                     const std::unordered_map<std::size_t, std::string>& visible, std::uint32_t first_id,
                     const std::string& date)
        : part_(part), edits_(edits), visible_(visible), next_id_(first_id),
          author_(xml_escape(kRevisionAuthor)), date_(xml_escape(date)) {
        out_.reserve(part_size + 4096);
    }

    void run() {
        const auto& tokens = part_.tokens;
        for (std::size_t i = 0; i < tokens.size(); ++i) {
            const Token& token = tokens[i];
            if (token.kind == TokenKind::start && token.name == "w:p") {
                ++counter_;
                out_ += token.raw;
                auto edit = edits_.find(counter_);
                if (edit != edits_.end()) {
                    i = start_edited_paragraph(i, *edit->second);
                } else {
                    open_.push_back(OpenParagraph{});
                }
            } else if (token.kind == TokenKind::end && token.name == "w:p") {
                if (!open_.empty()) {
                    if (open_.back().edited) finish_edited_paragraph(open_.back());
                    open_.pop_back();
                }
                out_ += token.raw;
            } else if (token.kind == TokenKind::empty && token.name == "w:p") {
                ++counter_;
                auto edit = edits_.find(counter_);
                if (edit != edits_.end()) {
                    write_edited_empty_paragraph(*edit->second);
                } else {
                    out_ += token.raw;
                }
            } else if (token.kind == TokenKind::start && token.name == "w:r" && !open_.empty() && open_.back().edited &&
                       !run_holds_paragraph(part_, i)) {
                rewrite_run(i);
                i = part_.match[i];
            } else {
                track(token);
                out_ += token.raw;
            }
        }
    }

    std::string& document() { return out_; }
    const std::string& new_comments() const { return comments_; }
    std::size_t applied() const { return applied_; }
    bool unsupported() const { return unsupported_; }

private:
    void track(const Token& token) {
        if (token.kind == TokenKind::start) {
            if (token.name == "w:ins") insertions_.push_back(token.raw);
            if (token.name == "w:del") ++deletion_depth_;
            if (token.name == "w:fldSimple") ++simple_field_depth_;
        } else if (token.kind == TokenKind::end) {
            if (token.name == "w:ins" && !insertions_.empty()) insertions_.pop_back();
            if (token.name == "w:del" && deletion_depth_ > 0) --deletion_depth_;
            if (token.name == "w:fldSimple" && simple_field_depth_ > 0) --simple_field_depth_;
        }
    }

    std::uint32_t take_id() { return next_id_++; }

    std::uint32_t create_comment(const std::string& comment) {
        const std::uint32_t id = take_id();
        comments_ += comment_element(id, author_, date_, comment);
        return id;
    }

    void comment_range_start(std::uint32_t id) { out_ += "<w:commentRangeStart w:id=\"" + std::to_string(id) + "\"/>"; }
    void comment_range_end(std::uint32_t id) {
        const std::string n = std::to_string(id);
        out_ += "<w:commentRangeEnd w:id=\"" + n + "\"/><w:r><w:commentReference w:id=\"" + n + "\"/></w:r>";
    }

    std::string revision_attributes(std::uint32_t id) const {
        return " w:id=\"" + std::to_string(id) + "\" w:author=\"" + author_ + "\" w:date=\"" + date_ + "\">";
    }
    void write_insertion(std::string_view text, std::string_view properties) {
        out_ += "<w:ins" + revision_attributes(take_id()) + "<w:r>";
        out_ += properties;
        out_ += "<w:t xml:space=\"preserve\">" + xml_escape(text) + "</w:t></w:r></w:ins>";
    }
    void write_deletion(std::string_view text, std::string_view properties) {
        out_ += "<w:del" + revision_attributes(take_id()) + "<w:r>";
        out_ += properties;
        out_ += "<w:delText xml:space=\"preserve\">" + xml_escape(text) + "</w:delText></w:r></w:del>";
    }
    void write_kept(std::string_view text, std::string_view properties) {
        out_ += "<w:r>";
        out_ += properties;
        out_ += "<w:t xml:space=\"preserve\">" + xml_escape(text) + "</w:t></w:r>";
    }

    // Someone else's insertion is closed around ours and reopened under a
    // fresh id, so each change keeps its own author.
    void write_insertion_here(std::string_view text, std::string_view properties) {
        if (insertions_.empty()) {
            write_insertion(text, properties);
            return;
        }
        out_ += "</w:ins>";
        write_insertion(text, properties);
        std::string reopened(insertions_.back());
        constexpr std::string_view marker = "w:id=\"";
        const std::size_t at = reopened.find(marker);
        if (at != std::string::npos) {
            const std::size_t start = at + marker.size();
            const std::size_t close = reopened.find('"', start);
            if (close != std::string::npos) reopened.replace(start, close - start, std::to_string(take_id()));
        }
        out_ += reopened;
    }

    std::size_t start_edited_paragraph(std::size_t i, const EditIn& edit) {
        ++applied_;
        OpenParagraph entry;
        entry.edited = true;
        if (has_text(edit.comment)) entry.comment_id = create_comment(*edit.comment);
        const auto& tokens = part_.tokens;
        std::size_t j = i + 1;
        while (j < tokens.size() && tokens[j].kind == TokenKind::text && utf8::trim_white_space(tokens[j].body).empty()) {
            out_ += tokens[j++].raw;
        }
        if (j < tokens.size() && is_tag(tokens[j], TokenKind::start, "w:pPr")) {
            out_ += raw_span(part_, j, part_.match[j]);
            j = part_.match[j] + 1;
        } else if (j < tokens.size() && is_tag(tokens[j], TokenKind::empty, "w:pPr")) {
            out_ += tokens[j++].raw;
        }
        if (entry.comment_id) comment_range_start(*entry.comment_id);
        auto visible = visible_.find(counter_);
        entry.plan = edit_plan(visible == visible_.end() ? std::string_view() : std::string_view(visible->second), edit.text);
        open_.push_back(std::move(entry));
        return j - 1;
    }

    void finish_edited_paragraph(OpenParagraph& entry) {
        for (const auto& step : entry.plan) {
            if (step.kind == Step::insert) write_insertion(step.text, entry.last_run_properties.value_or(""));
        }
        entry.plan.clear();
        if (entry.comment_id) comment_range_end(*entry.comment_id);
        if (entry.unsupported) unsupported_ = true;
    }

    void write_edited_empty_paragraph(const EditIn& edit) {
        ++applied_;
        out_ += "<w:p>";
        std::optional<std::uint32_t> comment;
        if (has_text(edit.comment)) {
            comment = create_comment(*edit.comment);
            comment_range_start(*comment);
        }
        const std::string_view text = utf8::trim_white_space(edit.text);
        if (!text.empty()) write_insertion(text, "");
        if (comment) comment_range_end(*comment);
        out_ += "</w:p>";
    }

    struct Piece {
        bool text;
        std::string content;  // text: decoded characters; opaque: raw bytes
    };

    void rewrite_run(std::size_t run) {
        const auto& tokens = part_.tokens;
        const std::size_t end = part_.match[run];
        std::string properties;
        std::vector<Piece> pieces;
        for (std::size_t j = run + 1; j < end; ++j) {
            const Token& child = tokens[j];
            if (child.kind == TokenKind::start) {
                const std::size_t child_end = part_.match[j];
                if (child.name == "w:rPr") {
                    properties = raw_span(part_, j, child_end);
                } else if (child.name == "w:t") {
                    Piece piece{true, {}};
                    append_run_text(part_, j, j + 1, piece.content);
                    pieces.push_back(std::move(piece));
                } else {
                    pieces.push_back({false, std::string(raw_span(part_, j, child_end))});
                }
                j = child_end;
            } else if (child.kind == TokenKind::empty) {
                if (child.name == "w:rPr") {
                    properties = child.raw;
                } else if (child.name != "w:t") {
                    pieces.push_back({false, std::string(child.raw)});
                }
            }
            // Text, comments and processing instructions directly inside
            // the run are not written.
        }

        OpenParagraph& entry = open_.back();
        bool decided_properties = false;
        for (const auto& piece : pieces) {
            if (!piece.text) {
                if (piece.content.find("w:fldCharType=\"separate\"") != std::string::npos) {
                    entry.in_field_result = true;
                } else if (piece.content.find("w:fldCharType=\"end\"") != std::string::npos ||
                           piece.content.find("w:fldCharType=\"begin\"") != std::string::npos) {
                    entry.in_field_result = false;
                }
                out_ += "<w:r>" + properties + piece.content + "</w:r>";
                continue;
            }
            if (!decided_properties && !piece.content.empty()) {
                decided_properties = true;
                if (!entry.in_field_result && deletion_depth_ == 0 && simple_field_depth_ == 0) {
                    entry.last_run_properties = properties;
                }
            }
            write_text_piece(entry, piece.content, properties);
        }
    }

    void write_text_piece(OpenParagraph& entry, std::string_view text, std::string_view properties) {
        // Text shown by a field is recomputed by Word: changing it would not
        // last, so such an edit is refused.
        const bool protected_text = entry.in_field_result || simple_field_depth_ > 0;
        auto& plan = entry.plan;
        while (true) {
            while (!plan.empty() && plan.front().kind == Step::insert) {
                if (protected_text) entry.unsupported = true;
                write_insertion_here(plan.front().text, properties);
                plan.pop_front();
            }
            if (plan.empty()) {
                if (!text.empty()) write_kept(text, properties);
                return;
            }
            if (text.empty()) return;
            Step& step = plan.front();
            const std::size_t available = char_count(text);
            const std::size_t taken = std::min(step.count, available);
            const std::size_t bytes = bytes_of_chars(text, taken);
            if (step.kind == Step::remove) {
                if (protected_text) entry.unsupported = true;
                write_deletion(text.substr(0, bytes), properties);
            } else {
                write_kept(text.substr(0, bytes), properties);
            }
            step.count -= taken;
            if (step.count == 0) plan.pop_front();
            text.remove_prefix(bytes);
            // An insertion at the boundary with the next piece is written
            // there, with that run's properties.
            if (text.empty()) return;
        }
    }

    const TokenizedPart& part_;
    const std::map<std::size_t, const EditIn*>& edits_;
    const std::unordered_map<std::size_t, std::string>& visible_;
    std::uint32_t next_id_;
    std::string author_;
    std::string date_;

    std::string out_;
    std::string comments_;
    std::vector<OpenParagraph> open_;
    std::vector<std::string_view> insertions_;
    int deletion_depth_ = 0;
    int simple_field_depth_ = 0;
    std::size_t counter_ = 0;
    std::size_t applied_ = 0;
    bool unsupported_ = false;
};

// Reads a part that may be missing or unreadable; either counts as absent.
std::optional<std::string> optional_part(const ZipPackage& package, const char* name) {
    auto entry = package.read(name, kMaxDocumentPartBytes);
    if (entry.status != ZipPackage::EntryStatus::ok || !utf8::is_valid(entry.bytes)) return std::nullopt;
    return std::move(entry.bytes);
}

bool insert_before_last(std::string& text, std::string_view closing, std::string_view addition) {
    const std::size_t at = text.rfind(closing);
    if (at == std::string::npos) return false;
    text.insert(at, addition);
    return true;
}

// New comments go before the last </w:comments>. A part with no comments
// yet may close its root at once (<w:comments .../>), which is a valid,
// readable part: the root is then opened to take them.
bool add_comments(std::string& part, std::string_view new_comments) {
    if (insert_before_last(part, "</w:comments>", new_comments)) return true;
    XmlTokenizer tokens(part);
    Token token;
    while (tokens.next(token)) {
        if (token.kind == TokenKind::start) return false;
        if (token.kind != TokenKind::empty) continue;
        if (token.name != "w:comments") return false;
        const std::size_t at = static_cast<std::size_t>(token.raw.data() - part.data());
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

std::string normalize_spacing(std::string_view text) {
    std::string out;
    for (auto word : split_words(text)) {
        if (utf8::trim_white_space(word).empty()) continue;
        if (!out.empty()) out += ' ';
        out += word;
    }
    return out;
}

Result<std::string> write_edits_in_place(std::string_view package_bytes, const std::vector<EditIn>& edits,
                                         const std::string& date) {
    if (package_bytes.size() > kMaxPackageBytes) return fail("That file is larger than 25 MB.");
    if (edits.empty()) return fail("Keep at least one change.");
    auto package = ZipPackage::open(package_bytes);
    if (!package) return fail(kUnreadable);
    auto document = optional_part(*package, "word/document.xml");
    auto content_types = optional_part(*package, "[Content_Types].xml");
    if (!document || !content_types) return fail(kUnreadable);
    auto comments = optional_part(*package, "word/comments.xml");
    auto relationships = optional_part(*package, "word/_rels/document.xml.rels");

    const auto part = tokenize(*document);
    if (!part) return fail(kUnreadable);
    const ParagraphMaps maps = map_paragraphs(*part);

    // Edit texts lose what XML cannot hold, so what is written is what is
    // checked afterwards.
    std::vector<EditIn> cleaned;
    cleaned.reserve(edits.size());
    for (const auto& edit : edits) cleaned.push_back({edit.id, xml_allowed(edit.text), edit.comment});
    std::map<std::size_t, const EditIn*> by_paragraph;
    for (const auto& edit : cleaned) {
        const auto number = paragraph_number(edit.id);
        if (!number) return fail(kNoSuchParagraph);
        if (maps.with_moves.contains(*number)) return fail(kInPlaceUnsupported);
        by_paragraph[*number] = &edit;
    }

    const std::uint32_t first_id = first_free_id({*document, comments ? std::string_view(*comments) : std::string_view()});
    DocumentRewriter rewriter(*part, document->size(), by_paragraph, maps.visible, first_id, date);
    rewriter.run();
    if (rewriter.applied() != by_paragraph.size()) return fail(kNoSuchParagraph);
    if (rewriter.unsupported()) return fail(kInPlaceUnsupported);

    // Read the new part back: each edited paragraph must read as asked.
    const std::string& new_document = rewriter.document();
    const auto written = tokenize(new_document);
    if (!written) return fail(kUnreadable);
    const ParagraphMaps written_maps = map_paragraphs(*written);
    for (const auto& [number, edit] : by_paragraph) {
        auto visible = written_maps.visible.find(number);
        const std::string_view text = visible == written_maps.visible.end() ? std::string_view() : std::string_view(visible->second);
        if (normalize_spacing(text) != normalize_spacing(edit->text)) return fail(kInPlaceUnsupported);
    }

    // The parts that change, by entry name.
    std::map<std::string, std::string> rewritten;
    rewritten["word/document.xml"] = new_document;
    if (!rewriter.new_comments().empty()) {
        if (comments) {
            if (!add_comments(*comments, rewriter.new_comments())) return fail(kUnreadable);
            rewritten["word/comments.xml"] = std::move(*comments);
        } else {
            rewritten["word/comments.xml"] = std::string(kXmlDeclaration) + "<w:comments xmlns:w=\"" + kWordNamespace +
                                             "\">" + rewriter.new_comments() + "</w:comments>";
            std::string rels = relationships.value_or(
                std::string(kXmlDeclaration) +
                "<Relationships xmlns=\"http://schemas.openxmlformats.org/package/2006/relationships\"></Relationships>");
            std::size_t n = 1;
            while (rels.find("Id=\"rIdKT" + std::to_string(n) + "\"") != std::string::npos) ++n;
            const std::string relationship = "<Relationship Id=\"rIdKT" + std::to_string(n) + "\" Type=\"" +
                                             kCommentsType + "\" Target=\"comments.xml\"/>";
            if (!insert_before_last(rels, "</Relationships>", relationship)) return fail(kUnreadable);
            rewritten["word/_rels/document.xml.rels"] = std::move(rels);
            if (content_types->find("/word/comments.xml") == std::string::npos) {
                if (!insert_before_last(*content_types, "</Types>",
                                        "<Override PartName=\"/word/comments.xml\" ContentType=\"application/"
                                        "vnd.openxmlformats-officedocument.wordprocessingml.comments+xml\"/>")) {
                    return fail(kUnreadable);
                }
                rewritten["[Content_Types].xml"] = std::move(*content_types);
            }
        }
    }

    // Original entries in their order, rewritten ones anew, the rest copied
    // as stored; parts that are new follow in byte order of their names.
    std::vector<PackageEntry> entries;
    const auto names = package->names();
    std::set<std::string> written_anew;
    for (std::size_t i = 0; i < names.size(); ++i) {
        auto found = rewritten.find(names[i]);
        if (found != rewritten.end()) {
            entries.push_back({names[i], found->second, std::nullopt});
            written_anew.insert(names[i]);
        } else {
            entries.push_back({names[i], {}, i});
        }
    }
    for (const auto& [name, bytes] : rewritten) {
        if (!written_anew.contains(name)) entries.push_back({name, bytes, std::nullopt});
    }
    auto written_package = write_package(entries, &*package);
    if (!written_package) return fail(kUnreadable);
    return std::move(*written_package);
}

Result<json> build_redline_in_place(const std::string& original_b64, const std::vector<EditIn>& edits,
                                    const std::string& date) {
    const auto size = base64::decoded_size(original_b64);
    if (!size) return fail("could not read that file");
    if (*size > kMaxPackageBytes) return fail("That file is larger than 25 MB.");
    const auto bytes = base64::decode(original_b64);
    auto package = write_edits_in_place(*bytes, edits, date);
    if (!package) return package.failure();
    return json(base64::encode(*package));
}

}  // namespace kestrium::docx

namespace kestrium {

bool decode_arg(const json& value, docx::EditIn& out, const DecodeContext& context) {
    if (!value.is_object()) return false;
    auto id = value.find("id");
    auto text = value.find("text");
    if (id == value.end() || text == value.end()) return false;
    if (!decode_arg(*id, out.id, context) || !decode_arg(*text, out.text, context)) return false;
    auto comment = value.find("comment");
    out.comment.reset();
    return comment == value.end() || decode_arg(*comment, out.comment, context);
}

}  // namespace kestrium
