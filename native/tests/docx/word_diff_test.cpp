#include <gtest/gtest.h>

#include <random>

#include "docx/word_diff.h"
#include "foundation/utf8.h"

namespace kestrium::docx {
namespace {

using enum PieceTag;

TEST(SplitWords, AlternatesRunsOfSpaceAndOfOtherCharacters) {
    const struct {
        const char* text;
        std::vector<std::string_view> words;
    } cases[] = {
        {"", {}},
        {"one two", {"one", " ", "two"}},
        {"one  two", {"one", "  ", "two"}},
        {"  lead", {"  ", "lead"}},
        {"trail\t\n", {"trail", "\t\n"}},
        {"a\u00A0b\u3000c\u2028d", {"a", "\u00A0", "b", "\u3000", "c", "\u2028", "d"}},
        {"\u00e9t\u00e9\u200Bx", {"\u00e9t\u00e9\u200Bx"}},  // U+200B is not White_Space
        {"[\u25cf];", {"[", "\u25cf", "]", ";"}},
        {"shall,", {"shall", ","}},
        {"(a)", {"(", "a", ")"}},
        {"Party's don't", {"Party's", " ", "don't"}},
        {"Party\u2019s", {"Party\u2019s"}},
        {"Parties' rights", {"Parties", "'", " ", "rights"}},
        {"'quoted'", {"'", "quoted", "'"}},
        {"forty-five non\u2011exclusive", {"forty-five", " ", "non\u2011exclusive"}},
        {"a - b", {"a", " ", "-", " ", "b"}},
        {"a--b", {"a", "-", "-", "b"}},
        {"US$1,000,000.", {"US", "$", "1,000,000", "."}},
        {"clause 2.3.", {"clause", " ", "2.3", "."}},
        {"1,a", {"1", ",", "a"}},
        {"end.", {"end", "."}},
        {"\u201cTerm\u201d \u2014 \u00a7 4", {"\u201c", "Term", "\u201d", " ", "\u2014", " ", "\u00a7", " ", "4"}},
        {"\u5951\u7d04\u3002", {"\u5951", "\u7d04", "\u3002"}},
        {"\u30b5\u30fc\u30d3\u30b9\u3092 Ltd\u793e",
         {"\u30b5", "\u30fc", "\u30d3", "\u30b9", "\u3092", " ", "Ltd", "\u793e"}},
        {"\U00020000\U00020001", {"\U00020000", "\U00020001"}},
        {"\ud55c\uad6d\uc5b4 \ub2e8\uc5b4", {"\ud55c\uad6d\uc5b4", " ", "\ub2e8\uc5b4"}},  // Korean spaces its words
        {"-", {"-"}},
        {"a-", {"a", "-"}},
        {"\uFEFFx", {"\uFEFFx"}},  // U+FEFF is not White_Space
        {"\U0001F600-\U0001F600", {"\U0001F600-\U0001F600"}},
    };
    for (const auto& c : cases) EXPECT_EQ(split_words(c.text), c.words) << c.text;
}

TEST(WordDiff, ProducesThePiecesAReaderExpects) {
    const struct {
        const char* name;
        const char* old_text;
        const char* new_text;
        std::vector<DiffPiece> pieces;
    } cases[] = {
        {"second of three words",
         "one two three",
         "one 2 three",
         {{unchanged, "one "}, {deleted, "two"}, {inserted, "2"}, {unchanged, " three"}}},
        {"spacing only",
         "one two",
         "one  two",
         {{unchanged, "one"}, {deleted, " "}, {inserted, "  "}, {unchanged, "two"}}},
        {"equal", "same text", "same text", {{unchanged, "same text"}}},
        {"from nothing", "", "new words", {{inserted, "new words"}}},
        {"to nothing", "old words", "", {{deleted, "old words"}}},
        {"appended words",
         "Pay the fee",
         "Pay the fee within ten days",
         {{unchanged, "Pay the fee"}, {inserted, " within ten days"}}},
        {"removed clause",
         "A, and B, and C.",
         "A, and C.",
         {{unchanged, "A, and "}, {deleted, "B, and "}, {unchanged, "C."}}},
        {"two separate changes",
         "a b c d e",
         "a X c d Y",
         {{unchanged, "a "}, {deleted, "b"}, {inserted, "X"}, {unchanged, " c d "}, {deleted, "e"}, {inserted, "Y"}}},
        {"a repeated word slides to the end",
         "the cat sat",
         "the cat cat sat",
         {{unchanged, "the cat "}, {inserted, "cat "}, {unchanged, "sat"}}},
        {"multi-byte words",
         "d\u00e9lai de 30 jours",
         "d\u00e9lai de 60 jours",
         {{unchanged, "d\u00e9lai de "}, {deleted, "30"}, {inserted, "60"}, {unchanged, " jours"}}},
        // Punctuation is a word of its own, and changes that only white space
        // keeps apart are one deletion and one insertion, as Word's own
        // Compare shows them.
        {"a phrase replaced before a kept word and a comma",
         "neither party shall,",
         "Receiving Party shall not,",
         {{deleted, "neither party"},
          {inserted, "Receiving Party"},
          {unchanged, " shall"},
          {inserted, " not"},
          {unchanged, ","}}},
        {"a comma added after a kept word",
         "Fees are due",
         "Fees, are due",
         {{unchanged, "Fees"}, {inserted, ","}, {unchanged, " are due"}}},
        {"the full stop stays when a last word changes",
         "within thirty days.",
         "within sixty days.",
         {{unchanged, "within "}, {deleted, "thirty"}, {inserted, "sixty"}, {unchanged, " days."}}},
        {"a figure is replaced whole",
         "a cap of $1,000,000 per claim",
         "a cap of $1,500,000 per claim",
         {{unchanged, "a cap of $"}, {deleted, "1,000,000"}, {inserted, "1,500,000"}, {unchanged, " per claim"}}},
        {"a clause reference is replaced whole",
         "under clause 2.3.",
         "under clause 12.3.",
         {{unchanged, "under clause "}, {deleted, "2.3"}, {inserted, "12.3"}, {unchanged, "."}}},
        {"three replaced words in a row",
         "the seller may at once terminate",
         "the buyer shall promptly terminate",
         {{unchanged, "the "},
          {deleted, "seller may at once"},
          {inserted, "buyer shall promptly"},
          {unchanged, " terminate"}}},
        {"a deletion and an insertion a space apart",
         "pay the full fee now",
         "pay the fee now in cash",
         {{unchanged, "pay the "}, {deleted, "full "}, {unchanged, "fee now"}, {inserted, " in cash"}}},
        {"parentheses around a changed item",
         "(a) the Goods",
         "(b) the Goods",
         {{unchanged, "("}, {deleted, "a"}, {inserted, "b"}, {unchanged, ") the Goods"}}},
        {"a possessive stays one word",
         "the Supplier's staff",
         "the Customer's staff",
         {{unchanged, "the "}, {deleted, "Supplier's"}, {inserted, "Customer's"}, {unchanged, " staff"}}},
        {"a hyphenated word stays one word",
         "a non-exclusive licence",
         "an exclusive licence",
         {{deleted, "a non-exclusive"}, {inserted, "an exclusive"}, {unchanged, " licence"}}},
        {"changes a comma apart stay apart",
         "red, green",
         "blue, yellow",
         {{deleted, "red"}, {inserted, "blue"}, {unchanged, ", "}, {deleted, "green"}, {inserted, "yellow"}}},
        {"a quotation mark changed alone",
         "the \"Term\"",
         "the \u201cTerm\u201d",
         {{unchanged, "the "},
          {deleted, "\""},
          {inserted, "\u201c"},
          {unchanged, "Term"},
          {deleted, "\""},
          {inserted, "\u201d"}}},
    };
    for (const auto& c : cases) EXPECT_EQ(word_diff(c.old_text, c.new_text), c.pieces) << c.name;
}

// Random texts built from a small vocabulary (so words repeat and runs can
// slide), every White_Space character, multi-byte letters and long runs of
// one word.
std::string random_text(std::mt19937& random) {
    static const std::vector<std::string> words = {
        "the",          "party",      "shall",  "\u00e9t\u00e9",
        "\u5951\u7d04", "\U0001F600", "a",      "aa",
        "Notice",       "30",         "x",      " ",
        "  ",           "\t",         "\n",     "\u00A0",
        "\u1680",       "\u2000",     "\u2009", "\u200A",
        "\u2028",       "\u2029",     "\u202F", "\u205F",
        "\u3000",       "\u0085",     "\v",     "\f",
        "\r",
    };
    std::string text;
    // From 0 to 39 picks, so empty texts turn up as well.
    const int length = static_cast<int>(random() % 40);
    for (int i = 0; i < length; ++i) {
        const auto& word = words[random() % words.size()];
        // About one pick in ten is repeated 0 to 29 times, and 0 adds nothing.
        const int repeats = random() % 10 == 0 ? static_cast<int>(random() % 30) : 1;
        for (int r = 0; r < repeats; ++r) text += word;
    }
    return text;
}

TEST(WordDiff, PiecesRebuildBothTextsOnRandomInput) {
    std::mt19937 random(20261215);
    for (int round = 0; round < 3000; ++round) {
        std::string old_text = random_text(random);
        // Half the time the new text is an edit of the old one, so most
        // words match; otherwise the two are unrelated.
        std::string new_text = round % 2 ? random_text(random) : old_text;
        if (round % 2 == 0) {
            // The words are views into old_text, which stays untouched while new_text is cleared
            // and rebuilt from them.
            const auto words = split_words(old_text);
            new_text.clear();
            for (auto word : words) {
                // A roll of 0 drops the word, 1 puts up to 32 bytes of fresh text before it, and
                // the other eight values copy it alone.
                const auto roll = random() % 10;
                if (roll == 0) continue;
                if (roll == 1) new_text += random_text(random).substr(0, 8 * 4);
                new_text += word;
            }
            // Cutting at a byte count can split a multi-byte character. The repair comes before
            // the diff, so the rebuilt text is compared with the same string that word_diff
            // received.
            if (!utf8::is_valid(new_text)) new_text = utf8::replace_invalid(new_text);
        }
        const auto pieces = word_diff(old_text, new_text);
        std::string rebuilt_old;
        std::string rebuilt_new;
        for (std::size_t i = 0; i < pieces.size(); ++i) {
            ASSERT_FALSE(pieces[i].text.empty());
            if (i > 0) {
                // Together with the next check, this limits each change to one deletion, one
                // insertion, or a deletion followed by an insertion.
                ASSERT_NE(pieces[i].tag, pieces[i - 1].tag) << "round " << round;
                // Between unchanged stretches the deletion comes first.
                ASSERT_FALSE(pieces[i].tag == deleted && pieces[i - 1].tag == inserted) << "round " << round;
            }
            // Unchanged and deleted pieces make up the old text, unchanged and inserted ones the
            // new. For "one two three" against "one 2 three", skipping "2" gives the old text and
            // skipping "two" the new.
            if (pieces[i].tag != inserted) rebuilt_old += pieces[i].text;
            if (pieces[i].tag != deleted) rebuilt_new += pieces[i].text;
        }
        ASSERT_EQ(rebuilt_old, old_text) << "round " << round;
        ASSERT_EQ(rebuilt_new, new_text) << "round " << round;
    }
}

// Cell [i][j] holds the best length for the first i words of a and the first j of b; row and
// column 0 stay 0 for an empty side. The words "a", " ", "b" against "a", " ", "c" give 2. Time
// and memory grow with the product of the lengths, which suits the short texts used here.
std::size_t longest_common_subsequence(const std::vector<std::string_view>& a, const std::vector<std::string_view>& b) {
    std::vector<std::vector<std::size_t>> table(a.size() + 1, std::vector<std::size_t>(b.size() + 1, 0));
    for (std::size_t i = 1; i <= a.size(); ++i) {
        for (std::size_t j = 1; j <= b.size(); ++j) {
            // Equal words extend the best result without either of them; otherwise one side gives
            // up its last word.
            table[i][j] = a[i - 1] == b[j - 1] ? table[i - 1][j - 1] + 1 : std::max(table[i - 1][j], table[i][j - 1]);
        }
    }
    return table[a.size()][b.size()];
}

// Every mark is a word of its own and there is no white space to merge
// across, so the unchanged words must be a longest common subsequence.
TEST(WordDiff, KeepsALongestCommonSubsequenceUnchanged) {
    std::mt19937 random(7);
    static const std::vector<std::string> vocabulary = {",", ";", "(", ")", "."};
    for (int round = 0; round < 2000; ++round) {
        std::string old_text, new_text;
        for (auto* text : {&old_text, &new_text}) {
            const int length = static_cast<int>(random() % 25);
            for (int i = 0; i < length; ++i) *text += vocabulary[random() % vocabulary.size()];
        }
        // Pieces hold whole words, and words alternate between space and
        // other characters, so splitting a piece again gives its words.
        std::size_t unchanged_words = 0;
        for (const auto& piece : word_diff(old_text, new_text)) {
            if (piece.tag == unchanged) unchanged_words += split_words(piece.text).size();
        }
        ASSERT_EQ(unchanged_words, longest_common_subsequence(split_words(old_text), split_words(new_text)))
            << old_text << " | " << new_text;
    }
}

// With white space, changes it alone separates merge, so no more is kept
// unchanged than a longest common subsequence, and no unchanged stretch
// between two changes is white space only.
TEST(WordDiff, MergesChangesThatOnlyWhiteSpaceSeparates) {
    std::mt19937 random(11);
    static const std::vector<std::string> vocabulary = {"a", "b", "c", ",", " ", "  "};
    for (int round = 0; round < 2000; ++round) {
        std::string old_text, new_text;
        for (auto* text : {&old_text, &new_text}) {
            const int length = static_cast<int>(random() % 25);
            for (int i = 0; i < length; ++i) *text += vocabulary[random() % vocabulary.size()];
        }
        const auto pieces = word_diff(old_text, new_text);
        std::size_t unchanged_words = 0;
        for (std::size_t i = 0; i < pieces.size(); ++i) {
            if (pieces[i].tag != unchanged) continue;
            unchanged_words += split_words(pieces[i].text).size();
            if (i > 0 && i + 1 < pieces.size()) {
                ASSERT_FALSE(utf8::trim_white_space(pieces[i].text).empty()) << old_text << " | " << new_text;
            }
        }
        ASSERT_LE(unchanged_words, longest_common_subsequence(split_words(old_text), split_words(new_text)))
            << old_text << " | " << new_text;
    }
}

}  // namespace
}  // namespace kestrium::docx
