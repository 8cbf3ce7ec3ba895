#pragma once

#include <cstddef>
#include <optional>
#include <set>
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

// Appends the decoded text of the w:t elements between first and last, and,
// with marks, where each tab or break went in out.
void append_run_text(const TokenizedPart& part, std::size_t first, std::size_t last, std::string& out,
                     std::vector<std::size_t>* marks = nullptr);

// A tab, line break or carriage return inside a run: each reads as one space,
// so the words on either side stay apart.
bool is_spacing_mark(const Token& token);
inline constexpr char kSpacingMarkText = ' ';

// Paragraphs by number (as paragraph ids count them).
struct ParagraphMaps {
    std::unordered_map<std::size_t, std::string> visible;  // what a reader sees, changes accepted
    // Where tabs and breaks stand in each visible text (byte offsets of their
    // kSpacingMarkText), so that the writer keeps them between two changes.
    std::unordered_map<std::size_t, std::vector<std::size_t>> marks;
    std::unordered_set<std::size_t> with_moves;
};

// The maps of the paragraphs that begin in part, which may be a stretch of a
// larger part: its paragraphs are numbered after numbers_before, and
// deletions is the number of w:del elements open around it.
ParagraphMaps map_paragraphs(const TokenizedPart& part, std::size_t numbers_before = 0, int deletions = 0);

// An element of a part that holds one or more of the paragraphs asked for
// (the outermost of them, with any paragraphs nested inside it) and what is
// open around it.
struct ParagraphSpan {
    std::size_t begin = 0;  // bytes of the element in the part
    std::size_t end = 0;
    std::size_t numbers_before = 0;            // paragraphs that begin before it
    std::vector<std::string_view> insertions;  // raw start tags of the w:ins around it, innermost last
    int deletions = 0;                         // w:del elements around it
    int simple_fields = 0;                     // w:fldSimple elements around it

    std::string_view bytes(std::string_view part) const { return part.substr(begin, end - begin); }
};

// Finds the paragraphs with the given numbers in one pass of the tokenizer,
// keeping nothing of the rest. nullopt when the part is not well formed or
// leaves an element open, as tokenize() would answer.
std::optional<std::vector<ParagraphSpan>> locate_paragraphs(std::string_view xml, const std::set<std::size_t>& numbers);

}  // namespace kestrium::docx
