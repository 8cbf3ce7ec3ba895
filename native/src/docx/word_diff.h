#pragma once

#include <cstddef>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

namespace kestrium::docx {

enum class PieceTag { unchanged, deleted, inserted };

struct DiffPiece {
    PieceTag tag;
    std::string text;
    bool operator==(const DiffPiece&) const = default;
};

// The words of a text, which joined give the text back: maximal runs of white
// space (Unicode White_Space), each punctuation mark or symbol on its own,
// each Chinese or Japanese character (Han, kana) on its own, and maximal
// runs of the other characters, letters and digits. An
// apostrophe or hyphen between two letters or digits, and a comma or full
// stop between two digits ("1,000,000", "2.3"), stay inside the word. text
// must be valid UTF-8.
std::vector<std::string_view> split_words(std::string_view text);

// A word-level diff of two texts (valid UTF-8): unchanged and deleted pieces
// rebuild the old text, unchanged and inserted pieces the new one. Between
// two unchanged stretches the deleted piece comes first, then the inserted
// one; no two neighbouring pieces share a tag.
//
// Myers' O(ND) algorithm in its linear-space form, without a time limit;
// then each run of deletions (in the old text) and of insertions (in the new
// one) is slid as far towards the start as equal words allow, merging with
// the runs it meets, and then as far towards the end. Last, changes that only
// white space separates become one deletion and one insertion, the space
// inside both.
//
// keep_apart, when given, is asked about each white space between two changes
// (its byte range in the old text) before they merge; true keeps it
// unchanged between them, as the in-place writer needs for a tab.
using KeepApart = std::function<bool(std::size_t begin, std::size_t end)>;
std::vector<DiffPiece> word_diff(std::string_view old_text, std::string_view new_text,
                                 const KeepApart& keep_apart = {});

}  // namespace kestrium::docx
