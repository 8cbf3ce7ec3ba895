#include "docx/run_rewriter.h"

#include <algorithm>
#include <deque>

#include "docx/package_parts.h"
#include "docx/word_diff.h"
#include "docx/xml_escape.h"
#include "foundation/utf8.h"

namespace kestrium::docx {
namespace {

// Counts the bytes that are not UTF-8 continuation bytes (10xxxxxx), so a two-byte "é" adds one.
std::size_t char_count(std::string_view text) {
    std::size_t count = 0;
    for (char c : text) count += (static_cast<unsigned char>(c) & 0xC0) != 0x80;
    return count;
}

// The byte length of the first `chars` characters of text.
std::size_t bytes_of_chars(std::string_view text, std::size_t chars) {
    // Asking for more characters than the text holds gives its full length.
    std::size_t i = 0;
    while (chars > 0 && i < text.size()) {
        utf8::next(text, i);
        --chars;
    }
    return i;
}

// Relies on the trimmed view pointing into the same text, so the pointer difference is the number
// of leading bytes.
std::size_t leading_white_space(std::string_view text) {
    return char_count(text.substr(0, static_cast<std::size_t>(utf8::trim_white_space(text).data() - text.data())));
}

// One instruction of an edit. Counts are in characters, not bytes, because a step can span several
// runs and a spacing mark counts as one character whatever its XML.
struct Step {
    enum Kind { keep, remove, insert } kind;
    std::size_t count = 0;  // characters, for keep and remove
    std::string text;       // for insert
};

// What the edit does to the paragraph's visible text: its own leading and
// trailing white space stays; the words between follow the word diff. A tab
// or break (marks: their byte offsets in old_text) between two changes stays
// kept rather than merge into them: the new text has a space there, and the
// tab would be struck and a space typed in its place.
std::deque<Step> edit_plan(std::string_view old_text, std::string_view new_text,
                           const std::vector<std::size_t>& marks) {
    std::deque<Step> plan;
    const std::string_view old_core = utf8::trim_white_space(old_text);
    const std::size_t leading = leading_white_space(old_text);
    if (leading > 0) plan.push_back({Step::keep, leading, {}});
    const auto shift = static_cast<std::size_t>(old_core.data() - old_text.data());
    const auto holds_mark = [&](std::size_t begin, std::size_t end) {
        const auto first = std::lower_bound(marks.begin(), marks.end(), begin + shift);
        return first != marks.end() && *first < end + shift;
    };
    for (auto& piece : word_diff(old_core, utf8::trim_white_space(new_text), holds_mark)) {
        switch (piece.tag) {
            case PieceTag::unchanged:
                plan.push_back({Step::keep, char_count(piece.text), {}});
                break;
            case PieceTag::deleted:
                plan.push_back({Step::remove, char_count(piece.text), {}});
                break;
            case PieceTag::inserted:
                plan.push_back({Step::insert, 0, std::move(piece.text)});
                break;
        }
    }
    const std::size_t trailing = char_count(old_text) - leading - char_count(old_core);
    if (!old_core.empty() && trailing > 0) plan.push_back({Step::keep, trailing, {}});
    if (old_core.empty() && leading > 0) plan.push_back({Step::keep, leading, {}});
    return plan;
}

// State of a paragraph whose end tag has not been reached. These are stacked because paragraphs
// can nest, and an unedited one gets an entry too, so that an end tag pops the entry of its own
// paragraph.
struct OpenParagraph {
    bool edited = false;
    std::deque<Step> plan;
    std::optional<std::uint32_t> comment_id;
    // Formatting of the latest run with ordinary text, used for insertions left at the paragraph's
    // end.
    std::optional<std::string> last_run_properties;
    bool in_field_result = false;
    bool unsupported = false;
};

class DocumentRewriter {
public:
    DocumentRewriter(std::string_view document, const std::map<std::size_t, const EditIn*>& edits,
                     const ParagraphMaps& maps, std::uint32_t first_id, const std::string& date)
        : document_(document),
          edits_(edits),
          visible_(maps.visible),
          marks_(maps.marks),
          next_id_(first_id),
          author_(xml_escape(kRevisionAuthor)),
          date_(xml_escape(date)) {
        out_.reserve(document.size() + 4096);
    }

    // The bytes before the span are copied as they are; the span is written
    // anew with what is open around it as its starting state.
    void rewrite(const ParagraphSpan& span, const TokenizedPart& part) {
        // Spans must come in ascending order without overlap. A span starting before copied_up_to_
        // would wrap the unsigned length and copy the document to its end.
        out_.append(document_.substr(copied_up_to_, span.begin - copied_up_to_));
        copied_up_to_ = span.end;
        part_ = &part;
        // Tags opened before the span are not among its tokens, so their state comes from the
        // span.
        insertions_ = span.insertions;
        deletion_depth_ = span.deletions;
        simple_field_depth_ = span.simple_fields;
        // The first paragraph in the span becomes numbers_before + 1.
        counter_ = span.numbers_before;
        open_.clear();
        const std::size_t begin = out_.size();
        run();
        // Offsets in the output, not in the source document.
        written_.push_back({begin, out_.size()});
    }

    // Copies the bytes after the last span, then moves the buffers out, so it must be the last
    // call.
    RewrittenDocument result() && {
        out_.append(document_.substr(copied_up_to_));
        return {std::move(out_), std::move(comments_), std::move(written_), applied_, unsupported_};
    }

private:
    void run() {
        const auto& tokens = part().tokens;
        for (std::size_t i = 0; i < tokens.size(); ++i) {
            const Token& token = tokens[i];
            if (token.kind == TokenKind::start && token.name == "w:p") {
                // Counted for unedited, nested and empty paragraphs alike; skipping one would
                // shift later edits to the wrong paragraph.
                ++counter_;
                out_ += token.raw;
                auto edit = edits_.find(counter_);
                if (edit != edits_.end()) {
                    // The returned index is the last token consumed, and the loop's increment
                    // moves past it.
                    i = start_edited_paragraph(i, *edit->second);
                } else {
                    open_.push_back(OpenParagraph{});
                }
            } else if (token.kind == TokenKind::end && token.name == "w:p") {
                if (!open_.empty()) {
                    // Must happen before the end tag is written, so that the remaining insertions
                    // and the comment's range end stay inside the paragraph.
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
                       !run_holds_paragraph(part(), i)) {
                // The run is written whole and its tokens are skipped. A run that holds a
                // paragraph goes token by token instead, so the inner paragraph is numbered and
                // can take an edit of its own.
                rewrite_run(i);
                i = part().match[i];
            } else {
                track(token);
                out_ += token.raw;
            }
        }
    }

    // Follows the wrappers around runs. The guards on end tags keep an unmatched one from popping
    // an empty stack or driving a depth below zero.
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

    // One sequence serves comments, insertions, deletions and reopened insertions, across all
    // spans, so no id is handed out twice.
    std::uint32_t take_id() { return next_id_++; }

    std::uint32_t create_comment(const std::string& comment) {
        const std::uint32_t id = take_id();
        comments_ += comment_element(id, author_, date_, comment);
        return id;
    }

    // Ends with the closing bracket of the tag, so content can follow directly.
    std::string revision_attributes(std::uint32_t id) const {
        return " w:id=\"" + std::to_string(id) + "\" w:author=\"" + author_ + "\" w:date=\"" + date_ + "\">";
    }
    // The text is escaped here, while the properties are raw XML from the source and must not be
    // escaped again.
    void write_insertion(std::string_view text, std::string_view properties) {
        out_ += "<w:ins" + revision_attributes(take_id()) + "<w:r>";
        out_ += properties;
        out_ += "<w:t xml:space=\"preserve\">" + xml_escape(text) + "</w:t></w:r></w:ins>";
    }
    // Deleted text has to sit in w:delText; w:t is for text that is still present.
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
    void write_kept_mark(std::string_view mark, std::string_view properties) {
        out_ += "<w:r>";
        out_ += properties;
        out_ += mark;
        out_ += "</w:r>";
    }
    void write_deleted_mark(std::string_view mark, std::string_view properties) {
        out_ += "<w:del" + revision_attributes(take_id()) + "<w:r>";
        out_ += properties;
        out_ += mark;
        out_ += "</w:r></w:del>";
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
        // With the next id at 41, our insertion takes 41 and a surrounding w:id="7" reopens as
        // w:id="42", its author and date unchanged. A tag without a w:id is reopened as it was.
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
        if (comment_has_text(edit.comment)) entry.comment_id = create_comment(*edit.comment);
        const auto& tokens = part().tokens;
        std::size_t j = i + 1;
        while (j < tokens.size() && tokens[j].kind == TokenKind::text &&
               utf8::trim_white_space(tokens[j].body).empty()) {
            out_ += tokens[j++].raw;
        }
        if (j < tokens.size() && is_tag(tokens[j], TokenKind::start, "w:pPr")) {
            out_ += raw_span(part(), j, part().match[j]);
            j = part().match[j] + 1;
        } else if (j < tokens.size() && is_tag(tokens[j], TokenKind::empty, "w:pPr")) {
            out_ += tokens[j++].raw;
        }
        if (entry.comment_id) out_ += comment_range_start(*entry.comment_id);
        auto visible = visible_.find(counter_);
        auto marks = marks_.find(counter_);
        entry.plan = edit_plan(visible == visible_.end() ? std::string_view() : std::string_view(visible->second),
                               edit.text, marks == marks_.end() ? kNoMarks : marks->second);
        open_.push_back(std::move(entry));
        return j - 1;
    }

    void finish_edited_paragraph(OpenParagraph& entry) {
        for (const auto& step : entry.plan) {
            // Reached by text added at the very end, or when the paragraph had no run to carry it.
            // Leftover keep and remove steps write nothing, since no text remains for them.
            if (step.kind == Step::insert) write_insertion(step.text, entry.last_run_properties.value_or(""));
        }
        entry.plan.clear();
        if (entry.comment_id) out_ += comment_range_end(*entry.comment_id);
        if (entry.unsupported) unsupported_ = true;
    }

    // A self-closing paragraph has no runs to match against a plan, so it is opened into a pair of
    // tags with the whole trimmed text as one insertion. Blank text still leaves the paragraph,
    // with its comment if there is one.
    void write_edited_empty_paragraph(const EditIn& edit) {
        ++applied_;
        out_ += "<w:p>";
        std::optional<std::uint32_t> comment;
        if (comment_has_text(edit.comment)) {
            comment = create_comment(*edit.comment);
            out_ += comment_range_start(*comment);
        }
        const std::string_view text = utf8::trim_white_space(edit.text);
        if (!text.empty()) write_insertion(text, "");
        if (comment) out_ += comment_range_end(*comment);
        out_ += "</w:p>";
    }

    // A run's children in order: text, a spacing mark that reads as one
    // character, or anything else, written back as it stands.
    struct Piece {
        enum Kind { text, mark, opaque } kind;
        std::string content;  // text: decoded characters; mark and opaque: raw bytes
    };

    // Works in two passes: the children are first collected as pieces, then each is written as a
    // run of its own with the same properties. Splitting this way lets a tracked change begin or
    // end in the middle of the original run.
    void rewrite_run(std::size_t run) {
        const auto& tokens = part().tokens;
        const std::size_t end = part().match[run];
        std::string properties;
        std::vector<Piece> pieces;
        for (std::size_t j = run + 1; j < end; ++j) {
            const Token& child = tokens[j];
            if (child.kind == TokenKind::start) {
                const std::size_t child_end = part().match[j];
                if (child.name == "w:rPr") {
                    properties = raw_span(part(), j, child_end);
                } else if (child.name == "w:t" && deletion_depth_ == 0) {
                    Piece piece{Piece::text, {}};
                    append_run_text(part(), j, j + 1, piece.content);
                    pieces.push_back(std::move(piece));
                } else {
                    // Inside a deletion w:t lands here too and becomes opaque, so it uses up no
                    // characters of the plan.
                    pieces.push_back({mark_kind(child), std::string(raw_span(part(), j, child_end))});
                }
                // The child was taken whole, so its inner tokens are skipped.
                j = child_end;
            } else if (child.kind == TokenKind::empty) {
                if (child.name == "w:rPr") {
                    properties = child.raw;
                } else if (child.name != "w:t") {
                    pieces.push_back({mark_kind(child), std::string(child.raw)});
                }
            }
            // Text, comments and processing instructions directly inside
            // the run are not written.
        }

        OpenParagraph& entry = open_.back();
        // The run's first non-empty text decides, once, whether its properties are remembered.
        // Text in a field or a deletion does not count, so a later insertion does not take on that
        // formatting.
        bool decided_properties = false;
        for (const auto& piece : pieces) {
            if (piece.kind == Piece::mark) {
                write_piece(entry, piece, properties);
                continue;
            }
            if (piece.kind == Piece::opaque) {
                // Kept on the paragraph rather than the run, because a field's separator, its
                // shown text and its end can sit in different runs.
                if (piece.content.find("w:fldCharType=\"separate\"") != std::string::npos) {
                    entry.in_field_result = true;
                } else if (piece.content.find("w:fldCharType=\"end\"") != std::string::npos ||
                           piece.content.find("w:fldCharType=\"begin\"") != std::string::npos) {
                    entry.in_field_result = false;
                }
                // The plan is left alone: an opaque piece is no part of the visible text, and a
                // waiting insertion stays queued for the next text or mark.
                out_ += "<w:r>" + properties + piece.content + "</w:r>";
                continue;
            }
            if (!decided_properties && !piece.content.empty()) {
                decided_properties = true;
                if (!entry.in_field_result && deletion_depth_ == 0 && simple_field_depth_ == 0) {
                    entry.last_run_properties = properties;
                }
            }
            write_piece(entry, piece, properties);
        }
    }

    // A mark someone else deleted is not seen, so it is no character of the
    // paragraph's text; nor is deleted text that a writer put in w:t.
    Piece::Kind mark_kind(const Token& child) const {
        return deletion_depth_ == 0 && is_spacing_mark(child) ? Piece::mark : Piece::opaque;
    }

    // Spends plan steps on one piece, and a step larger than the piece carries over to the next.
    // With keep 2 and remove 10 queued, "abcdef" gives "ab" kept and "cdef" deleted, and remove 6
    // waits for the following run.
    void write_piece(OpenParagraph& entry, const Piece& piece, std::string_view properties) {
        // Text shown by a field is recomputed by Word: changing it would not
        // last, so such an edit is refused.
        const bool protected_text = entry.in_field_result || simple_field_depth_ > 0;
        const bool mark = piece.kind == Piece::mark;
        std::string_view text = piece.content;
        auto& plan = entry.plan;
        while (true) {
            // Insertions use up no source characters, so those at the front are written before the
            // piece is matched.
            while (!plan.empty() && plan.front().kind == Step::insert) {
                // The text is still written; the flag travels out with the result.
                if (protected_text) entry.unsupported = true;
                write_insertion_here(plan.front().text, properties);
                plan.pop_front();
            }
            // Past the end of the plan, what is left of the piece is kept unchanged.
            if (plan.empty()) {
                if (!text.empty()) mark ? write_kept_mark(text, properties) : write_kept(text, properties);
                return;
            }
            if (text.empty()) return;
            Step& step = plan.front();
            // A mark is one character, whatever its bytes.
            const std::size_t available = mark ? 1 : char_count(text);
            const std::size_t taken = std::min(step.count, available);
            // A mark cannot be split, so all its raw bytes go at once even though it counts as one
            // character.
            const std::size_t bytes = mark ? text.size() : bytes_of_chars(text, taken);
            if (step.kind == Step::remove) {
                if (protected_text) entry.unsupported = true;
                mark ? write_deleted_mark(text, properties) : write_deletion(text.substr(0, bytes), properties);
            } else {
                mark ? write_kept_mark(text, properties) : write_kept(text.substr(0, bytes), properties);
            }
            // The step and the text shrink by the same characters, one measured in characters and
            // the other in bytes. Mixing the two units would cut multi-byte characters and shift
            // the changes that follow.
            step.count -= taken;
            if (step.count == 0) plan.pop_front();
            text.remove_prefix(bytes);
            // An insertion at the boundary with the next piece is written
            // there, with that run's properties.
            if (text.empty()) return;
        }
    }

    const TokenizedPart& part() const { return *part_; }

    std::string_view document_;
    std::size_t copied_up_to_ = 0;
    const TokenizedPart* part_ = nullptr;  // the span being written
    std::vector<std::pair<std::size_t, std::size_t>> written_;
    const std::map<std::size_t, const EditIn*>& edits_;
    const std::unordered_map<std::size_t, std::string>& visible_;
    const std::unordered_map<std::size_t, std::vector<std::size_t>>& marks_;
    static inline const std::vector<std::size_t> kNoMarks;
    std::uint32_t next_id_;
    std::string author_;
    std::string date_;

    std::string out_;
    std::string comments_;
    std::vector<OpenParagraph> open_;
    // Raw start tags of the open insertions, innermost last. They are views, so the text behind
    // the tokens must outlive the span's rewrite.
    std::vector<std::string_view> insertions_;
    int deletion_depth_ = 0;
    int simple_field_depth_ = 0;
    // Number of the latest paragraph met, the key into both edits_ and visible_.
    std::size_t counter_ = 0;
    std::size_t applied_ = 0;
    bool unsupported_ = false;
};

}  // namespace

RewrittenDocument rewrite_edited_runs(std::string_view document, const std::vector<ParagraphSpan>& spans,
                                      const std::vector<TokenizedPart>& span_parts,
                                      const std::map<std::size_t, const EditIn*>& edits, const ParagraphMaps& maps,
                                      std::uint32_t first_id, const std::string& date) {
    DocumentRewriter rewriter(document, edits, maps, first_id, date);
    for (std::size_t i = 0; i < spans.size(); ++i) rewriter.rewrite(spans[i], span_parts[i]);
    return std::move(rewriter).result();
}

}  // namespace kestrium::docx
