#pragma once

#include <cstddef>
#include <string>
#include <vector>

#include "docx/inplace_edits.h"

namespace kestrium::bench {

// A generated contract as the Word engine's benchmarks read it: numbered
// clauses in realistic run markup (fonts, sizes, paragraph properties),
// every fifth paragraph with a tracked replacement by the other side, every
// tenth with a comment. The same paragraphs and seed give the same bytes.
struct Contract {
    std::string package;
    std::size_t document_bytes = 0;  // word/document.xml, inflated
};

// With numbered, the package also carries the numbering and styles parts a
// Word contract has (a nine-level legal list, headings linked to its first
// level, a style sheet of Word's size) and every tenth paragraph is a
// heading, so every paragraph has a clause number to work out. Without, the
// paragraphs name a list the package does not define.
Contract generate_contract(std::size_t paragraphs, unsigned seed = 1, bool numbered = false);

// One-word edits to `count` paragraphs spread evenly through the contract:
// the third word of each becomes another.
std::vector<docx::EditIn> one_word_edits(const Contract& contract, std::size_t count);

}  // namespace kestrium::bench
