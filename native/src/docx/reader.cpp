#include "docx/reader.h"

#include <algorithm>
#include <charconv>
#include <cstring>
#include <optional>
#include <string>
#include <unordered_map>
#include <vector>

#include "docx/json_out.h"
#include "docx/numbering.h"
#include "docx/paragraph_id.h"
#include "docx/paragraph_map.h"
#include "docx/xml_tokenizer.h"
#include "docx/zip_package.h"
#include "foundation/utf8.h"

namespace kestrium::docx {
namespace {

constexpr std::uint32_t kNoPiece = UINT32_MAX;
constexpr const char* kNumberingPart = "word/numbering.xml";

// Which of a paragraph's two texts a piece belongs to.
constexpr std::uint8_t kNow = 1;     // tracked changes accepted
constexpr std::uint8_t kBefore = 2;  // tracked changes rejected
constexpr std::uint8_t kBoth = kNow | kBefore;

// What the result takes from the document part, copied into one buffer of
// texts while the part is being read (and its bytes are still in the cache):
// no string per paragraph, and the part can go before the result is written.
struct Slice {
    std::uint32_t offset = 0;
    std::uint32_t size = 0;
};

// A stretch of a paragraph's text, decoded, in the texts buffer. A paragraph
// holds a chain of them; most paragraphs' pieces lie next to each other
// there, so their text is written straight from the buffer.
struct TextPiece {
    Slice text;
    std::uint32_t next = kNoPiece;  // the paragraph's next piece
    std::uint8_t flags = 0;
};

struct Paragraph {
    std::uint32_t first = kNoPiece;
    std::uint32_t last = kNoPiece;
    std::optional<Slice> style;  // raw w:val
    ParagraphNumbering numbering;
    bool diverged = false;  // some piece is in one text only
    bool finished = false;  // its end came; paragraphs left open are dropped
};

struct CommentAnchor {
    Slice comment_id;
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
    void add(std::string_view name) {
        if (name.empty() || std::find(names_.begin(), names_.end(), name) != names_.end()) return;
        names_.emplace_back(name);
    }
    // Most names carry no entity and are compared as written, without a copy.
    void collect(const Token& token) {
        const auto raw = raw_attribute(token, "w:author");
        if (!raw) return;
        if (raw->find('&') == std::string_view::npos) return add(*raw);
        decoded_.clear();
        if (decode_text(*raw, decoded_)) add(decoded_);
    }
    const std::vector<std::string>& names() const { return names_; }

private:
    std::vector<std::string> names_;
    std::string decoded_;
};

// What the reader keeps of one package: each paragraph's texts as pieces of
// one buffer, its style, the comment anchors, the comments and authors.
struct ReadPackage {
    std::string texts;
    std::vector<Paragraph> paragraphs;  // by number, from 1
    std::vector<TextPiece> pieces;
    std::vector<CommentAnchor> anchors;
    std::vector<Comment> comments;
    Authors authors;
    // Each paragraph's list label, by paragraph index; empty when the
    // package has no numbering.
    std::vector<std::optional<std::string>> numbers;

    std::string_view slice(Slice s) const { return std::string_view(texts).substr(s.offset, s.size); }
};

void decrease(int& depth) {
    if (depth > 0) --depth;
}

// The elements the reader acts on. Most tokens are other elements, so the
// name is sorted by length first and compared at most twice.
enum class Element {
    other,
    p,
    r,
    t,
    del_text,
    ins,
    move_to,
    move_from,
    del,
    p_style,
    comment_range_start,
    spacing_mark,
    p_pr,
    p_pr_change,
    num_id,
    level,
    fallback
};

// Whether a name as long as the literal (classify switches on the length
// first) is that literal: a compare of known length, which the compiler does
// in a register or two instead of calling memcmp for every tag.
template <std::size_t N>
bool named(std::string_view name, const char (&literal)[N]) {
    return std::memcmp(name.data(), literal, N - 1) == 0;
}

Element classify(std::string_view name) {
    switch (name.size()) {
        case 3:
            return named(name, "w:p")   ? Element::p
                   : named(name, "w:t") ? Element::t
                   : named(name, "w:r") ? Element::r
                                        : Element::other;
        case 4:
            return named(name, "w:br") || named(name, "w:cr") ? Element::spacing_mark : Element::other;
        case 5:
            return named(name, "w:ins")   ? Element::ins
                   : named(name, "w:del") ? Element::del
                   : named(name, "w:tab") ? Element::spacing_mark
                   : named(name, "w:pPr") ? Element::p_pr
                                          : Element::other;
        case 6:
            return named(name, "w:ilvl") ? Element::level : Element::other;
        case 7:
            return named(name, "w:numId") ? Element::num_id : Element::other;
        case 8:
            return named(name, "w:moveTo")   ? Element::move_to
                   : named(name, "w:pStyle") ? Element::p_style
                                             : Element::other;
        case 9:
            return named(name, "w:delText") ? Element::del_text : Element::other;
        case 10:
            return named(name, "w:moveFrom") ? Element::move_from : Element::other;
        case 11:
            return named(name, "w:pPrChange")   ? Element::p_pr_change
                   : named(name, "mc:Fallback") ? Element::fallback
                                                : Element::other;
        case 19:
            return named(name, "w:commentRangeStart") ? Element::comment_range_start : Element::other;
        default:
            return Element::other;
    }
}

class DocumentReader {
public:
    // numbered: the package has a numbering part, so each paragraph's list
    // and level are worth keeping; without one nothing is looked at for them.
    DocumentReader(std::size_t part_size, ReadPackage& out, bool numbered) : out_(out), numbered_(numbered) {
        // A paragraph of a Word part takes several hundred bytes and most of
        // them are markup; reserving for a dense part saves the regrowing.
        out_.paragraphs.reserve(part_size / 256 + 16);
        out_.pieces.reserve(part_size / 128 + 16);
        out_.texts.reserve(part_size / 4 + 16);
    }

    // Reads the tokens complete in the window (which begins with what the
    // last one left unconsumed); false once the part is not well formed.
    bool read(XmlTokenizer& tokens) {
        Token token;
        while (tokens.next(token)) {
            switch (token.kind) {
                case TokenKind::start:
                    start(token);
                    break;
                case TokenKind::end:
                    end(token);
                    break;
                case TokenKind::empty:
                    empty(token);
                    break;
                case TokenKind::text:
                    text(token);
                    break;
                case TokenKind::other:
                    break;
            }
        }
        return !tokens.failed();
    }

private:
    // What a reader sees with every change accepted leaves out deletions and
    // move sources; with every change rejected, it leaves out insertions and
    // move destinations, and so also text one reviser inserted and another
    // deleted, which was never in the original.
    std::uint8_t seen_now() const { return deletion_depth_ == 0 && move_source_depth_ == 0 ? kNow : 0; }
    std::uint8_t seen_before() const { return insertion_depth_ == 0 ? kBefore : 0; }

    void start(const Token& token) {
        switch (classify(token.name)) {
            case Element::p:
                open_.push_back(static_cast<std::uint32_t>(out_.paragraphs.size()));
                out_.paragraphs.emplace_back().numbering.in_fallback = fallback_depth_ > 0;
                break;
            case Element::fallback:
                if (numbered_) ++fallback_depth_;
                break;
            case Element::r:
                ++run_depth_;
                break;
            case Element::spacing_mark:
                add_mark();
                break;
            case Element::t:
                in_text_ = true;
                break;
            case Element::del_text:
                in_deleted_text_ = true;
                break;
            case Element::ins:
            case Element::move_to:
                out_.authors.collect(token);
                ++insertion_depth_;
                break;
            case Element::move_from:
                out_.authors.collect(token);
                ++move_source_depth_;
                mark_deleted();
                break;
            case Element::del:
                out_.authors.collect(token);
                ++deletion_depth_;
                mark_deleted();
                break;
            case Element::p_style:
                set_style(token);
                break;
            case Element::p_pr:
                if (numbered_) ++properties_depth_;
                break;
            case Element::p_pr_change:
                if (numbered_) ++change_depth_;
                break;
            case Element::num_id:
            case Element::level:
                set_numbering(token);
                break;
            case Element::comment_range_start:
            case Element::other:
                break;
        }
    }

    void end(const Token& token) {
        switch (classify(token.name)) {
            case Element::p:
                if (!open_.empty()) {
                    out_.paragraphs[open_.back()].finished = true;
                    open_.pop_back();
                }
                break;
            case Element::r:
                decrease(run_depth_);
                break;
            case Element::del:
                decrease(deletion_depth_);
                break;
            case Element::t:
                in_text_ = false;
                break;
            case Element::del_text:
                in_deleted_text_ = false;
                break;
            case Element::ins:
            case Element::move_to:
                decrease(insertion_depth_);
                break;
            case Element::move_from:
                decrease(move_source_depth_);
                break;
            case Element::p_pr:
                decrease(properties_depth_);
                break;
            case Element::p_pr_change:
                decrease(change_depth_);
                break;
            case Element::fallback:
                decrease(fallback_depth_);
                break;
            default:
                break;
        }
    }

    void empty(const Token& token) {
        switch (classify(token.name)) {
            case Element::p:
                out_.paragraphs.emplace_back().finished = true;
                break;
            case Element::p_style:
                set_style(token);
                break;
            case Element::spacing_mark:
                add_mark();
                break;
            case Element::num_id:
            case Element::level:
                set_numbering(token);
                break;
            case Element::del:
            case Element::move_from:
                mark_deleted();
                break;
            case Element::comment_range_start: {
                const auto id = raw_attribute(token, "w:id");
                out_.anchors.push_back(
                    CommentAnchor{keep(id.value_or(std::string_view())),
                                  open_.empty() ? std::nullopt : std::optional<std::size_t>(open_.back() + 1)});
                break;
            }
            default:
                break;
        }
    }

    // Some writers put deleted words in w:t rather than w:delText; inside a
    // w:del they are deleted all the same, as Word and LibreOffice show them.
    // A text event that cannot be decoded contributes nothing.
    void text(const Token& token) {
        if ((!in_text_ && !in_deleted_text_) || open_.empty()) return;
        const std::uint8_t flags = (in_text_ ? seen_now() : 0) | seen_before();
        if (flags == 0) return;
        const std::size_t start = out_.texts.size();
        if (!decode_text(token.body, out_.texts)) return;
        add_piece(Slice{offset(start), offset(out_.texts.size() - start)}, flags);
    }

    // Tab stops in paragraph properties are also w:tab; only those inside a
    // run are characters of the text.
    void add_mark() {
        if (run_depth_ == 0 || open_.empty()) return;
        const std::uint8_t flags = seen_now() | seen_before();
        if (flags != 0) add_piece(keep(std::string_view(&kSpacingMarkText, 1)), flags);
    }

    void add_piece(Slice text, std::uint8_t flags) {
        Paragraph& paragraph = out_.paragraphs[open_.back()];
        if (flags != kBoth) paragraph.diverged = true;
        const auto index = static_cast<std::uint32_t>(out_.pieces.size());
        out_.pieces.push_back(TextPiece{text, kNoPiece, flags});
        if (paragraph.last == kNoPiece) {
            paragraph.first = index;
        } else {
            out_.pieces[paragraph.last].next = index;
        }
        paragraph.last = index;
    }

    void set_style(const Token& token) {
        if (open_.empty()) return;
        const auto style = raw_attribute(token, "w:val");
        out_.paragraphs[open_.back()].style = style ? std::optional(keep(*style)) : std::nullopt;
    }

    // In the paragraph's properties as they now stand, not in the record of
    // what they were before a tracked change to them.
    bool in_own_properties() const {
        return numbered_ && properties_depth_ > 0 && change_depth_ == 0 && !open_.empty();
    }

    // A deletion in the paragraph's properties is its deleted paragraph mark
    // (written empty or with an end tag), and so is a move away from here:
    // accepted, the paragraph joins the next one (or is gone, counted where
    // it moved to) and is no longer an item of its list.
    void mark_deleted() {
        if (in_own_properties()) out_.paragraphs[open_.back()].numbering.mark_deleted = true;
    }

    void set_numbering(const Token& token) {
        if (!in_own_properties()) return;
        const auto raw = raw_attribute(token, "w:val");
        std::int32_t value = 0;
        if (!raw || std::from_chars(raw->data(), raw->data() + raw->size(), value).ec != std::errc()) return;
        ParagraphNumbering& numbering = out_.paragraphs[open_.back()].numbering;
        (token.name.size() == 7 ? numbering.num_id : numbering.level) = value;
    }

    // Raw bytes the result takes as written.
    Slice keep(std::string_view raw) {
        const std::size_t start = out_.texts.size();
        out_.texts.append(raw);
        return Slice{offset(start), offset(raw.size())};
    }

    // The part is at most kMaxDocumentPartBytes, so offsets fit.
    static std::uint32_t offset(std::size_t value) { return static_cast<std::uint32_t>(value); }

    ReadPackage& out_;
    const bool numbered_;
    std::vector<std::uint32_t> open_;  // paragraph indexes, innermost last
    bool in_text_ = false;
    bool in_deleted_text_ = false;
    int insertion_depth_ = 0;
    int move_source_depth_ = 0;
    int deletion_depth_ = 0;
    int run_depth_ = 0;
    int properties_depth_ = 0;  // open w:pPr
    int change_depth_ = 0;      // open w:pPrChange
    int fallback_depth_ = 0;    // open mc:Fallback
};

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

// One of a paragraph's texts, trimmed: straight from the texts buffer when its
// pieces lie next to each other there, as they mostly do, or else joined in
// `into` (reused from paragraph to paragraph).
std::string_view paragraph_text(const ReadPackage& read, const Paragraph& paragraph, std::uint8_t which,
                                std::string& into) {
    std::optional<Slice> whole;
    bool joined = false;
    for (std::uint32_t i = paragraph.first; i != kNoPiece; i = read.pieces[i].next) {
        const TextPiece& piece = read.pieces[i];
        if (!(piece.flags & which)) continue;
        if (joined) {
            into += read.slice(piece.text);
        } else if (!whole) {
            whole = piece.text;
        } else if (whole->offset + whole->size == piece.text.offset) {
            whole->size += piece.text.size;
        } else {
            into.assign(read.slice(*whole));
            into += read.slice(piece.text);
            joined = true;
        }
    }
    if (joined) return utf8::trim_white_space(into);
    return whole ? utf8::trim_white_space(read.slice(*whole)) : std::string_view();
}

// The result, written in one pass through either JSON writer. Raw values
// come from a part already checked to be UTF-8, cut at markup characters, so
// they are valid as they stand; decoded text is valid UTF-8 by construction.
template <class Out>
void write_result(const ReadPackage& read, Out& out) {
    std::string now;
    std::string before;
    std::string id;
    const auto write_id = [&](std::size_t number) {
        id = paragraph_id(number);
        out.string(id);
    };

    out.begin_object();
    out.key("paragraphs");
    out.begin_array();
    std::uint64_t count = 0;
    for (std::size_t i = 0; i < read.paragraphs.size(); ++i) {
        const Paragraph& paragraph = read.paragraphs[i];
        if (!paragraph.finished) continue;
        ++count;
        out.begin_object();
        out.key("id");
        write_id(i + 1);
        out.key("text");
        out.string(paragraph_text(read, paragraph, kNow, now));
        out.key("style");
        if (paragraph.style) {
            out.string(read.slice(*paragraph.style));
        } else {
            out.null();
        }
        out.key("number");
        if (i < read.numbers.size() && read.numbers[i]) {
            out.string(*read.numbers[i]);
        } else {
            out.null();
        }
        out.end_object();
    }
    out.end_array();
    out.key("paragraph_count");
    out.number(count);

    out.key("changed");
    out.begin_array();
    for (std::size_t i = 0; i < read.paragraphs.size(); ++i) {
        const Paragraph& paragraph = read.paragraphs[i];
        if (!paragraph.finished || !paragraph.diverged) continue;
        const std::string_view after = paragraph_text(read, paragraph, kNow, now);
        const std::string_view original = paragraph_text(read, paragraph, kBefore, before);
        if (original == after) continue;
        out.begin_object();
        out.key("id");
        write_id(i + 1);
        out.key("before");
        out.string(original);
        out.key("after");
        out.string(after);
        out.end_object();
    }
    out.end_array();

    // The first anchor of each comment id, in document order.
    std::unordered_map<std::string_view, const CommentAnchor*> first_anchor;
    for (const auto& anchor : read.anchors) first_anchor.try_emplace(read.slice(anchor.comment_id), &anchor);
    out.key("comments");
    out.begin_array();
    for (const auto& comment : read.comments) {
        out.begin_object();
        out.key("paragraph");
        auto anchor = first_anchor.find(comment.id);
        if (anchor != first_anchor.end() && anchor->second->paragraph) {
            write_id(*anchor->second->paragraph);
        } else {
            out.null();
        }
        out.key("author");
        out.string(comment.author);
        out.key("text");
        out.string(utf8::trim_white_space(comment.text));
        out.end_object();
    }
    out.end_array();

    out.key("authors");
    out.begin_array();
    for (const auto& name : read.authors.names()) out.string(name);
    out.end_array();
    out.end_object();
    out.finish();
}

// Whether the bytes of a part that arrives in pieces are UTF-8: each piece
// is checked up to a sequence the next piece completes.
class Utf8Check {
public:
    // The window's bytes from `from` on are new since the last call.
    bool check(std::string_view window, std::size_t from, bool last) {
        std::size_t end = window.size();
        if (!last) end = complete_end(window, std::min(from, end));
        if (!utf8::is_valid(window.substr(from, end - from))) return false;
        checked_ = end;
        return true;
    }
    // Where the bytes not yet checked begin, in the window.
    std::size_t checked() const { return checked_; }
    void moved(std::size_t by) { checked_ -= by; }

private:
    // The end of the window without a multi-byte sequence it cuts short.
    static std::size_t complete_end(std::string_view window, std::size_t from) {
        for (std::size_t i = window.size(); i > from && window.size() - i < 3;) {
            const auto byte = static_cast<unsigned char>(window[--i]);
            if (byte < 0x80) break;
            if (byte >= 0xC0) {
                const std::size_t length = byte >= 0xF0 ? 4 : byte >= 0xE0 ? 3 : 2;
                return i + length > window.size() ? i : window.size();
            }
        }
        return window.size();
    }

    std::size_t checked_ = 0;
};

// The document part, inflated a piece at a time into a window that the
// tokenizer reads while the bytes are still in the cache: the part is never
// held whole. Its failures come in the order they would if it were: a
// damaged entry or bytes that are not UTF-8 (anywhere in the part) before
// markup that is not well formed.
std::optional<Failure> read_document_part(ZipPackage::EntryReader& entry, ReadPackage& read, std::size_t piece_bytes,
                                          bool numbered) {
    constexpr const char* kUnreadableBody = "could not read the document body";
    DocumentReader reader(entry.declared(), read, numbered);
    std::string window(std::max<std::size_t>(2 * piece_bytes, 64), '\0');
    std::size_t begin = 0;  // bytes before it are read
    std::size_t end = 0;    // bytes after it are not yet inflated
    // A token that outgrows what each piece brings doubles what the next
    // brings, so that a long one is not scanned again piece after piece.
    std::size_t want = piece_bytes;
    Utf8Check utf8;
    auto tokens = XmlTokenizer::over_window({}, false);
    bool well_formed = true;
    for (bool last = false; !last;) {
        // What is left unread moves to the front.
        const std::size_t kept_from = std::min(begin, utf8.checked());
        if (kept_from > 0) {
            std::memmove(window.data(), window.data() + kept_from, end - kept_from);
            begin -= kept_from;
            end -= kept_from;
            utf8.moved(kept_from);
        }
        if (window.size() - end < want) window.resize(std::max(2 * window.size(), end + want));
        std::size_t got = 0;
        while (got < want) {
            const std::size_t more = entry.read(window.data() + end + got, want - got);
            if (more == 0) {
                if (entry.status() != ZipPackage::EntryStatus::ok) return fail(kUnreadableBody);
                last = true;
                break;
            }
            got += more;
        }
        end += got;
        if (!utf8.check(std::string_view(window.data(), end), utf8.checked(), last)) return fail(kUnreadableBody);
        if (well_formed) {
            tokens.resume(std::string_view(window.data() + begin, end - begin), last);
            well_formed = reader.read(tokens);
            begin += tokens.consumed();
            want = tokens.consumed() == 0 ? 2 * want : piece_bytes;
        } else {
            begin = end;
        }
    }
    if (!well_formed) return fail("the document body is malformed");
    return std::nullopt;
}

// The list labels, worked out only when the package has numbering at all, so
// that a document without it pays for nothing but the look-up of the part.
// Numbering or styles that cannot be read leave every paragraph unnumbered;
// they never fail the command.
void read_list_labels(ZipPackage& package, ReadPackage& read) {
    auto numbering_part = package.read(kNumberingPart, kMaxCommentsPartBytes);
    if (numbering_part.status != ZipPackage::EntryStatus::ok || !utf8::is_valid(numbering_part.bytes)) return;
    auto styles_part = package.read("word/styles.xml", kMaxCommentsPartBytes);
    const bool styles_ok = styles_part.status == ZipPackage::EntryStatus::ok && utf8::is_valid(styles_part.bytes);
    auto labels = ListLabels::read(numbering_part.bytes, styles_ok ? std::string_view(styles_part.bytes) : "");
    if (!labels) return;
    read.numbers.resize(read.paragraphs.size());
    for (std::size_t i = 0; i < read.paragraphs.size(); ++i) {
        const Paragraph& paragraph = read.paragraphs[i];
        if (!paragraph.finished) continue;
        const auto style = paragraph.style ? std::optional(read.slice(*paragraph.style)) : std::nullopt;
        read.numbers[i] = labels->next(style, paragraph.numbering);
    }
}

// Reads the package into `read`; a failure's message otherwise.
std::optional<Failure> read_package(std::string_view package_bytes, ReadPackage& read, std::size_t piece_bytes) {
    if (package_bytes.size() > kMaxPackageBytes) return fail(kPackageTooLarge);
    auto package = ZipPackage::open(package_bytes);
    if (!package) return fail("this is not a valid .docx file");

    auto document = package->open_entry("word/document.xml", kMaxDocumentPartBytes);
    switch (document.status()) {
        case ZipPackage::EntryStatus::ok:
            break;
        case ZipPackage::EntryStatus::missing:
            return fail("this .docx has no document body");
        case ZipPackage::EntryStatus::too_large:
            return fail("The document body is too large to read (over 512 MB unpacked).");
        case ZipPackage::EntryStatus::damaged:
            return fail("could not read the document body");
    }
    if (auto failure = read_document_part(document, read, piece_bytes, package->has(kNumberingPart))) return failure;

    auto comments_part = package->read("word/comments.xml", kMaxCommentsPartBytes);
    if (comments_part.status == ZipPackage::EntryStatus::ok && utf8::is_valid(comments_part.bytes)) {
        read.comments = read_comments_part(comments_part.bytes);
    }
    for (const auto& comment : read.comments) read.authors.add(comment.author);
    read_list_labels(*package, read);
    return std::nullopt;
}

}  // namespace

Result<json> read_docx(std::string_view package_bytes) {
    ReadPackage read;
    if (auto failure = read_package(package_bytes, read, kPartPieceBytes)) return std::move(*failure);
    JsonTree tree;
    write_result(read, tree);
    return tree.take();
}

Result<std::size_t> write_docx_json(std::string_view package_bytes, const std::function<void(std::string_view)>& sink,
                                    std::size_t piece_bytes) {
    ReadPackage read;
    if (auto failure = read_package(package_bytes, read, std::max<std::size_t>(piece_bytes, 1))) {
        return std::move(*failure);
    }
    std::size_t written = 0;
    JsonText text([&](std::string_view chunk) {
        written += chunk.size();
        sink(chunk);
    });
    write_result(read, text);
    return written;
}

}  // namespace kestrium::docx
