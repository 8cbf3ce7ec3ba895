#include "docx/paragraph_map.h"

#include <algorithm>

namespace kestrium::docx {

std::optional<TokenizedPart> tokenize(std::string_view xml) {
    TokenizedPart part;
    part.tokens.reserve(xml.size() / 24);
    XmlTokenizer tokenizer(xml);
    Token token;
    std::vector<std::size_t> open;
    while (tokenizer.next(token)) {
        const std::size_t index = part.tokens.size();
        part.tokens.push_back(token);
        // Each token starts out matched to itself, and only a start tag is changed later:
        // <a><b/></a> gives 2, 1, 2.
        part.match.push_back(index);
        if (token.kind == TokenKind::start) {
            open.push_back(index);
        } else if (token.kind == TokenKind::end) {
            part.match[open.back()] = index;  // the tokenizer checked the names
            open.pop_back();
        }
    }
    // Input that simply stops early leaves elements in open, so that is tested besides the
    // tokenizer's own failure.
    if (tokenizer.failed() || !open.empty()) return std::nullopt;
    return part;
}

bool is_tag(const Token& token, TokenKind kind, std::string_view name) {
    return token.kind == kind && token.name == name;
}

bool opens(const Token& token, std::string_view name) {
    return (token.kind == TokenKind::start || token.kind == TokenKind::empty) && token.name == name;
}

std::string_view raw_span(const TokenizedPart& part, std::size_t first, std::size_t last) {
    const char* begin = part.tokens[first].raw.data();
    const char* end = part.tokens[last].raw.data() + part.tokens[last].raw.size();
    return {begin, static_cast<std::size_t>(end - begin)};
}

// For an empty tag match[run] is run itself, so the loop does not start and the answer is false.
bool run_holds_paragraph(const TokenizedPart& part, std::size_t run) {
    for (std::size_t j = run + 1; j < part.match[run]; ++j) {
        if (opens(part.tokens[j], "w:p")) return true;
    }
    return false;
}

bool is_spacing_mark(const Token& token) {
    return (token.kind == TokenKind::empty || token.kind == TokenKind::start) &&
           (token.name == "w:tab" || token.name == "w:br" || token.name == "w:cr");
}

void append_run_text(const TokenizedPart& part, std::size_t first, std::size_t last, std::string& out,
                     std::vector<std::size_t>* marks) {
    for (std::size_t j = first; j < last; ++j) {
        if (is_spacing_mark(part.tokens[j])) {
            if (marks) marks->push_back(out.size());
            out += kSpacingMarkText;
            continue;
        }
        if (!is_tag(part.tokens[j], TokenKind::start, "w:t")) continue;
        for (std::size_t k = j + 1; k < part.match[j]; ++k) {
            if (part.tokens[k].kind == TokenKind::text) decode_text(part.tokens[k].body, out);
        }
        j = part.match[j];
    }
}

ParagraphMaps map_paragraphs(const TokenizedPart& part, std::size_t numbers_before, int deletions) {
    ParagraphMaps maps;
    std::vector<std::size_t> open;
    std::size_t counter = numbers_before;
    // Runs inside a tracked deletion are not seen once changes are accepted.
    int deletion_depth = deletions;
    for (std::size_t i = 0; i < part.tokens.size(); ++i) {
        const Token& token = part.tokens[i];
        if (is_tag(token, TokenKind::start, "w:del")) {
            ++deletion_depth;
        } else if (is_tag(token, TokenKind::end, "w:del")) {
            if (deletion_depth > 0) --deletion_depth;
        } else if (is_tag(token, TokenKind::start, "w:p")) {
            open.push_back(++counter);
            maps.visible[counter];
        } else if (is_tag(token, TokenKind::end, "w:p")) {
            if (!open.empty()) open.pop_back();
        } else if (is_tag(token, TokenKind::empty, "w:p")) {
            maps.visible[++counter];
        } else if (opens(token, "w:moveFrom") || opens(token, "w:moveTo")) {
            if (!open.empty()) maps.with_moves.insert(open.back());
        } else if (is_tag(token, TokenKind::start, "w:r") && !run_holds_paragraph(part, i)) {
            if (!open.empty() && deletion_depth == 0)
                append_run_text(part, i + 1, part.match[i], maps.visible[open.back()], &maps.marks[open.back()]);
            i = part.match[i];
        }
    }
    return maps;
}

std::optional<std::vector<ParagraphSpan>> locate_paragraphs(std::string_view xml,
                                                            const std::set<std::size_t>& numbers) {
    std::vector<ParagraphSpan> spans;
    std::vector<std::string_view> insertions;
    int deletions = 0;
    int simple_fields = 0;
    std::size_t counter = 0;
    // While inside a span: the number of elements open around it.
    std::optional<std::size_t> around;
    XmlTokenizer tokenizer(xml);
    Token token;
    while (tokenizer.next(token)) {
        if (token.kind == TokenKind::text || token.kind == TokenKind::other) continue;
        const bool paragraph = token.name == "w:p" && token.kind != TokenKind::end;
        // Counts nested paragraphs inside a span and those not asked for too, or later numbers
        // would shift.
        if (paragraph) ++counter;
        const auto at = static_cast<std::size_t>(token.raw.data() - xml.data());
        if (around) {
            // With two elements open around a w:p, around is 2. Ends of inner elements leave at
            // least 3 open, so only the paragraph's own end tag matches.
            if (token.kind == TokenKind::end && tokenizer.open_elements() == *around) {
                spans.back().end = at + token.raw.size();
                around.reset();
            }
            continue;
        }
        if (paragraph) {
            if (!numbers.contains(counter)) continue;
            // The end set here is final for an empty w:p; for a start tag it is replaced once the
            // end tag comes.
            spans.push_back({at, at + token.raw.size(), counter - 1, insertions, deletions, simple_fields});
            if (token.kind == TokenKind::start) around = tokenizer.open_elements() - 1;
            continue;
        }
        // What is open around the next span, as the writer tracks it.
        const int step = token.kind == TokenKind::start ? 1 : token.kind == TokenKind::end ? -1 : 0;
        if (token.name == "w:ins") {
            if (step > 0) insertions.push_back(token.raw);
            if (step < 0 && !insertions.empty()) insertions.pop_back();
        } else if (token.name == "w:del") {
            deletions = std::max(0, deletions + step);
        } else if (token.name == "w:fldSimple") {
            simple_fields = std::max(0, simple_fields + step);
        }
    }
    // Damage after the last wanted paragraph also voids the result, so the loop runs to the end of
    // the part. A number the part does not reach just yields no span.
    if (tokenizer.failed() || tokenizer.open_elements() != 0) return std::nullopt;
    return spans;
}

}  // namespace kestrium::docx
