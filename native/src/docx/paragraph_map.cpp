#include "docx/paragraph_map.h"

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

bool is_spacing_mark(const Token& token) {
    return (token.kind == TokenKind::empty || token.kind == TokenKind::start) &&
           (token.name == "w:tab" || token.name == "w:br" || token.name == "w:cr");
}

void append_run_text(const TokenizedPart& part, std::size_t first, std::size_t last, std::string& out) {
    for (std::size_t j = first; j < last; ++j) {
        if (is_spacing_mark(part.tokens[j])) {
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

ParagraphMaps map_paragraphs(const TokenizedPart& part) {
    ParagraphMaps maps;
    std::vector<std::size_t> open;
    std::size_t counter = 0;
    // Runs inside a tracked deletion are not seen once changes are accepted.
    int deletion_depth = 0;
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
            if (!open.empty() && deletion_depth == 0) append_run_text(part, i + 1, part.match[i], maps.visible[open.back()]);
            i = part.match[i];
        }
    }
    return maps;
}

}  // namespace kestrium::docx
