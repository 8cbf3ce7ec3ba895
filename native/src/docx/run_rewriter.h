#pragma once

#include <cstddef>
#include <cstdint>
#include <map>
#include <string>
#include <unordered_map>
#include <utility>
#include <vector>

#include "docx/inplace_edits.h"
#include "docx/paragraph_map.h"

namespace kestrium::docx {

struct RewrittenDocument {
    std::string document;      // the new document part
    std::string new_comments;  // w:comment elements for the comments part
    // Where each span stands in the new part, in span order.
    std::vector<std::pair<std::size_t, std::size_t>> written;
    std::size_t applied = 0;   // edits that found their paragraph
    bool unsupported = false;  // an edit touched text the document cannot take in place
};

// Writes the document part anew in one pass: the bytes between the spans
// (the elements that hold the edited paragraphs, with their tokens) are
// copied as they are; inside a span, untouched tokens are copied as their
// raw bytes and only the runs of edited paragraphs (by number) are rebuilt
// as kept, deleted and inserted text after the word diff of the paragraph's
// visible text and the asked text. Revision and comment ids count up from
// first_id.
RewrittenDocument rewrite_edited_runs(std::string_view document, const std::vector<ParagraphSpan>& spans,
                                      const std::vector<TokenizedPart>& span_parts,
                                      const std::map<std::size_t, const EditIn*>& edits, const ParagraphMaps& maps,
                                      std::uint32_t first_id, const std::string& date);

}  // namespace kestrium::docx
