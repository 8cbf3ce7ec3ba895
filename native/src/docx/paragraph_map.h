#pragma once

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>
#include <unordered_set>
#include <vector>

#include "docx/xml_tokenizer.h"

namespace kestrium::docx {

// A part cut into tokens, with the index of each start tag's end tag.
struct TokenizedPart {
    std::vector<Token> tokens;
    std::vector<std::size_t> match;  // for a start tag: its end tag; otherwise the token itself
};

// nullopt when the part is not well formed or leaves an element open.
std::optional<TokenizedPart> tokenize(std::string_view xml);

bool is_tag(const Token& token, TokenKind kind, std::string_view name);
// A start or empty tag of that name.
bool opens(const Token& token, std::string_view name);

// The bytes of tokens first..last, as they stand in the part.
std::string_view raw_span(const TokenizedPart& part, std::size_t first, std::size_t last);

// A w:r that holds a paragraph (inside a text box) is not a run of text of
// its own paragraph.
bool run_holds_paragraph(const TokenizedPart& part, std::size_t run);

// Appends the decoded text of the w:t elements between first and last.
void append_run_text(const TokenizedPart& part, std::size_t first, std::size_t last, std::string& out);

// A tab, line break or carriage return inside a run: each reads as one space,
// so the words on either side stay apart.
bool is_spacing_mark(const Token& token);
inline constexpr char kSpacingMarkText = ' ';

// Paragraphs by number (as paragraph ids count them).
struct ParagraphMaps {
    std::unordered_map<std::size_t, std::string> visible;  // what a reader sees, changes accepted
    std::unordered_set<std::size_t> with_moves;
};

ParagraphMaps map_paragraphs(const TokenizedPart& part);

}  // namespace kestrium::docx
