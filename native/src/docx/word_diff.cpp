#include "docx/word_diff.h"

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <optional>
#include <unordered_map>

#include "foundation/utf8.h"

namespace kestrium::docx {
namespace {

using Index = std::ptrdiff_t;

// Words as numbers: equal words get equal ids, so comparing is one compare.
struct Interned {
    std::vector<std::string_view> old_words, new_words;
    std::vector<std::uint32_t> old_ids, new_ids;
};

Interned intern(std::string_view old_text, std::string_view new_text) {
    Interned words{split_words(old_text), split_words(new_text), {}, {}};
    std::unordered_map<std::string_view, std::uint32_t> ids;
    const auto id_of = [&](std::string_view word) {
        return ids.try_emplace(word, static_cast<std::uint32_t>(ids.size())).first->second;
    };
    words.old_ids.reserve(words.old_words.size());
    for (auto word : words.old_words) words.old_ids.push_back(id_of(word));
    words.new_ids.reserve(words.new_words.size());
    for (auto word : words.new_words) words.new_ids.push_back(id_of(word));
    return words;
}

// Marks which old words are deleted and which new words inserted. The V
// arrays are shared by every level of the recursion, so memory stays linear
// in the input.
class Myers {
public:
    Myers(const std::vector<std::uint32_t>& a, const std::vector<std::uint32_t>& b)
        : a_(a), b_(b), deleted(a.size(), false), inserted(b.size(), false) {
        const std::size_t max_d = (a.size() + b.size() + 1) / 2 + 2;
        offset_ = static_cast<Index>(max_d);
        forward_.resize(2 * max_d + 2);
        backward_.resize(2 * max_d + 2);
    }

    void run() { conquer(0, static_cast<Index>(a_.size()), 0, static_cast<Index>(b_.size())); }

private:
    const std::vector<std::uint32_t>& a_;
    const std::vector<std::uint32_t>& b_;

public:
    std::vector<bool> deleted;
    std::vector<bool> inserted;

private:
    Index& vf(Index k) { return forward_[static_cast<std::size_t>(k + offset_)]; }
    Index& vb(Index k) { return backward_[static_cast<std::size_t>(k + offset_)]; }

    void conquer(Index a0, Index a1, Index b0, Index b1) {
        while (a0 < a1 && b0 < b1 && a_[a0] == b_[b0]) ++a0, ++b0;
        while (a0 < a1 && b0 < b1 && a_[a1 - 1] == b_[b1 - 1]) --a1, --b1;
        if (a0 == a1) {
            for (Index y = b0; y < b1; ++y) inserted[y] = true;
            return;
        }
        if (b0 == b1) {
            for (Index x = a0; x < a1; ++x) deleted[x] = true;
            return;
        }
        const auto [x, y] = middle_snake(a0, a1, b0, b1);
        conquer(a0, x, b0, y);
        conquer(x, a1, y, b1);
    }

    // A point on an optimal path where the problem splits in two smaller
    // ones. Both ends are trimmed and both sides are non-empty, so the point
    // is neither corner.
    std::pair<Index, Index> middle_snake(Index a0, Index a1, Index b0, Index b1) {
        const Index n = a1 - a0;
        const Index m = b1 - b0;
        const Index delta = n - m;
        const bool odd = (delta & 1) != 0;
        vf(1) = 0;
        vb(1) = 0;
        const Index d_max = (n + m + 1) / 2 + 1;
        for (Index d = 0; d <= d_max; ++d) {
            for (Index k = -d; k <= d; k += 2) {
                Index x = (k == -d || (k != d && vf(k - 1) < vf(k + 1))) ? vf(k + 1) : vf(k - 1) + 1;
                Index y = x - k;
                const Index x0 = x;
                const Index y0 = y;
                while (x < n && y < m && a_[a0 + x] == b_[b0 + y]) ++x, ++y;
                vf(k) = x;
                if (odd && std::abs(k - delta) <= d - 1 && vf(k) + vb(delta - k) >= n) return {a0 + x0, b0 + y0};
            }
            for (Index k = -d; k <= d; k += 2) {
                Index x = (k == -d || (k != d && vb(k - 1) < vb(k + 1))) ? vb(k + 1) : vb(k - 1) + 1;
                Index y = x - k;
                while (x < n && y < m && a_[a1 - x - 1] == b_[b1 - y - 1]) ++x, ++y;
                vb(k) = x;
                if (!odd && std::abs(k - delta) <= d && vb(k) + vf(delta - k) >= n) return {a0 + n - x, b0 + m - y};
            }
        }
        // Unreachable: the paths always meet by d_max.
        return {a0 + n / 2, b0 + m / 2};
    }

    std::vector<Index> forward_;
    std::vector<Index> backward_;
    Index offset_ = 0;
};

// Slides each run of changed words as far up as the words allow (the word
// before the run equal to the run's last word), then as far down (the word
// after it equal to its first word). Runs that meet merge; the sequence of
// unchanged words never changes, so the two texts stay aligned.
void compact(const std::vector<std::uint32_t>& words, std::vector<bool>& changed) {
    const std::size_t n = words.size();
    std::size_t i = 0;
    while (i < n) {
        if (!changed[i]) {
            ++i;
            continue;
        }
        std::size_t start = i;
        std::size_t end = i;
        while (end < n && changed[end]) ++end;
        // Up: the word before the run joins it, its last word leaves it;
        // then the run absorbs any run it now touches.
        while (start > 0 && words[start - 1] == words[end - 1]) {
            changed[--start] = true;
            changed[--end] = false;
            while (start > 0 && changed[start - 1]) --start;
        }
        // Down, in the same way, from wherever it got to.
        while (true) {
            while (end < n && changed[end]) ++end;
            if (end < n && words[end] == words[start]) {
                changed[start++] = false;
                changed[end++] = true;
            } else {
                break;
            }
        }
        i = end;
    }
}

void append_piece(std::vector<DiffPiece>& pieces, PieceTag tag, std::string_view text) {
    if (text.empty()) return;
    if (!pieces.empty() && pieces.back().tag == tag) {
        pieces.back().text += text;
    } else {
        pieces.push_back({tag, std::string(text)});
    }
}

// Punctuation and symbols stand alone, so a comma after a changed word, or a
// word put before a full stop, leaves the words around it untouched, as in
// Word's own Compare. The set is listed here (and in the display diff) rather
// than taken from Unicode's categories, so the file and the screen cut alike.
bool is_punctuation(char32_t c) {
    if (c < 0x80) {
        return (c >= 0x21 && c <= 0x2F) || (c >= 0x3A && c <= 0x40) || (c >= 0x5B && c <= 0x60) ||
               (c >= 0x7B && c <= 0x7E);
    }
    return (c >= 0xA1 && c <= 0xBF && c != 0xAA && c != 0xB2 && c != 0xB3 && c != 0xB5 && c != 0xB9 && c != 0xBA &&
            c != 0xBC && c != 0xBD && c != 0xBE) ||
           c == 0xD7 || c == 0xF7 || (c >= 0x2010 && c <= 0x2027) || (c >= 0x2030 && c <= 0x205E) ||
           (c >= 0x20A0 && c <= 0x20CF) || (c >= 0x3001 && c <= 0x3003) || (c >= 0x3008 && c <= 0x3011) ||
           (c >= 0x3014 && c <= 0x301F) || (c >= 0xFF01 && c <= 0xFF0F) || (c >= 0xFF1A && c <= 0xFF20) ||
           (c >= 0xFF3B && c <= 0xFF40) || (c >= 0xFF5B && c <= 0xFF65);
}

// Chinese and Japanese write words without spaces between them, so a run of
// their characters would be a whole sentence and one changed character
// would strike it all; each character is a word, as in Word's Compare.
bool is_ideograph(char32_t c) {
    return (c >= 0x3040 && c <= 0x30FF) || (c >= 0x3400 && c <= 0x4DBF) || (c >= 0x4E00 && c <= 0x9FFF) ||
           (c >= 0xF900 && c <= 0xFAFF) || (c >= 0x20000 && c <= 0x3134F);
}

enum class CharClass { space, word, punctuation, ideograph };

CharClass class_of(char32_t c) {
    if (utf8::is_white_space(c)) return CharClass::space;
    if (is_ideograph(c)) return CharClass::ideograph;
    return is_punctuation(c) ? CharClass::punctuation : CharClass::word;
}

bool is_digit(char32_t c) { return c >= U'0' && c <= U'9'; }

// A mark that joins the characters on its sides into one word: the
// apostrophe of "Party's" and "don't", the hyphen of "forty-five", and the
// separators of a figure ("1,000,000", "3.5", clause "2.3"), so that a changed
// amount reads as one figure replaced rather than as digit groups.
bool joins(char32_t before, char32_t mark, char32_t after) {
    switch (mark) {
        case U'\'':
        case U'\u2019':
        case U'-':
        case U'\u2010':
        case U'\u2011':
            return class_of(before) == CharClass::word && class_of(after) == CharClass::word;
        case U',':
        case U'.':
            return is_digit(before) && is_digit(after);
        default:
            return false;
    }
}

}  // namespace

std::vector<std::string_view> split_words(std::string_view text) {
    std::vector<std::string_view> words;
    std::size_t start = 0;  // of the word being read
    std::size_t i = 0;
    char32_t previous = 0;
    std::optional<CharClass> open;  // the class of the word being read
    while (i < text.size()) {
        const std::size_t at = i;
        const char32_t c = utf8::next(text, i);
        CharClass kind = class_of(c);
        if (kind == CharClass::punctuation && open == CharClass::word && i < text.size()) {
            std::size_t peek = i;
            if (joins(previous, c, utf8::next(text, peek))) kind = CharClass::word;
        }
        if (open && (kind != *open || kind == CharClass::punctuation || kind == CharClass::ideograph)) {
            words.push_back(text.substr(start, at - start));
            start = at;
        }
        open = kind;
        previous = c;
    }
    if (start < text.size()) words.push_back(text.substr(start));
    return words;
}

namespace {

// A stretch of the diff: unchanged text, or what was taken out and put in
// between two unchanged stretches.
struct Stretch {
    bool changed = false;
    std::string unchanged, deleted, inserted;
    std::size_t old_offset = 0;  // where an unchanged stretch begins in the old text
};

bool only_white_space(std::string_view text) { return utf8::trim_white_space(text).empty(); }

// Changes that only white space keeps apart read as one edit: "neither party"
// replaced by "Receiving Party", not two words each struck and retyped. The
// space between them goes into both the deletion and the insertion.
std::vector<DiffPiece> merged_pieces(std::vector<Stretch> stretches, const KeepApart& keep_apart) {
    std::vector<Stretch> merged;
    for (auto& stretch : stretches) {
        const std::size_t n = merged.size();
        if (stretch.changed && n >= 2 && merged[n - 1].changed == false && merged[n - 2].changed &&
            only_white_space(merged[n - 1].unchanged) &&
            !(keep_apart &&
              keep_apart(merged[n - 1].old_offset, merged[n - 1].old_offset + merged[n - 1].unchanged.size()))) {
            Stretch& into = merged[n - 2];
            const std::string space = std::move(merged[n - 1].unchanged);
            into.deleted += space + stretch.deleted;
            into.inserted += space + stretch.inserted;
            merged.pop_back();
            continue;
        }
        merged.push_back(std::move(stretch));
    }
    std::vector<DiffPiece> pieces;
    for (auto& stretch : merged) {
        if (!stretch.changed) {
            append_piece(pieces, PieceTag::unchanged, stretch.unchanged);
            continue;
        }
        append_piece(pieces, PieceTag::deleted, stretch.deleted);
        append_piece(pieces, PieceTag::inserted, stretch.inserted);
    }
    return pieces;
}

}  // namespace

std::vector<DiffPiece> word_diff(std::string_view old_text, std::string_view new_text, const KeepApart& keep_apart) {
    const Interned words = intern(old_text, new_text);
    Myers myers(words.old_ids, words.new_ids);
    myers.run();
    compact(words.old_ids, myers.deleted);
    compact(words.new_ids, myers.inserted);

    // Walk both texts together: between unchanged words, the old text's
    // deleted words and the new text's inserted words form one stretch.
    std::vector<Stretch> stretches;
    std::size_t x = 0;
    std::size_t y = 0;
    std::size_t old_offset = 0;  // bytes of the old text walked
    const std::size_t n = words.old_words.size();
    const std::size_t m = words.new_words.size();
    while (x < n || y < m) {
        Stretch change{true, {}, {}, {}};
        while (x < n && myers.deleted[x]) change.deleted += words.old_words[x++];
        while (y < m && myers.inserted[y]) change.inserted += words.new_words[y++];
        old_offset += change.deleted.size();
        Stretch same;
        same.old_offset = old_offset;
        while (x < n && y < m && !myers.deleted[x] && !myers.inserted[y]) {
            same.unchanged += words.old_words[x++];
            ++y;
        }
        old_offset += same.unchanged.size();
        const bool progressed = !change.deleted.empty() || !change.inserted.empty() || !same.unchanged.empty();
        if (!change.deleted.empty() || !change.inserted.empty()) stretches.push_back(std::move(change));
        if (!same.unchanged.empty()) stretches.push_back(std::move(same));
        if (!progressed) {
            // Cannot happen while both texts keep the same unchanged words;
            // if it ever did, the rest is still shown as changed, not lost.
            Stretch rest{true, {}, {}, {}};
            while (x < n) rest.deleted += words.old_words[x++];
            while (y < m) rest.inserted += words.new_words[y++];
            stretches.push_back(std::move(rest));
        }
    }
    return merged_pieces(std::move(stretches), keep_apart);
}

}  // namespace kestrium::docx
