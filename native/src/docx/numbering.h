#pragma once

#include <array>
#include <cstdint>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace kestrium::docx {

// What a paragraph of the document part says about its own numbering: the
// w:numId and w:ilvl of its paragraph properties (not of a recorded earlier
// version of them), and whether its paragraph mark is a tracked deletion.
struct ParagraphNumbering {
    std::optional<std::int32_t> num_id;
    std::optional<std::int32_t> level;
    bool mark_deleted = false;
    // In the fallback copy of alternate content (a text box kept twice):
    // Word shows the first choice, so only that copy is counted.
    bool in_fallback = false;
};

// The list labels Word shows before paragraphs ("1.", "2.3", "(a)",
// "Article II"), worked out from word/numbering.xml and word/styles.xml.
// Paragraphs are handed in document order, as Word counts them; the labels
// are those of the document with every tracked change accepted.
class ListLabels {
public:
    // nullopt when the package has no usable numbering part: then no
    // paragraph is numbered and nothing else need be read.
    static std::optional<ListLabels> read(std::string_view numbering_xml, std::string_view styles_xml);

    // The label of the next paragraph, or nullopt when it has none (not
    // numbered, a bullet, an empty label, or its mark deleted, which merges
    // it into the next paragraph once the changes are accepted). style is
    // its w:pStyle, or nullopt for the default paragraph style.
    std::optional<std::string> next(std::optional<std::string_view> style, const ParagraphNumbering& paragraph);

    static constexpr int kLevels = 9;

    struct Level {
        std::int32_t start = 0;
        std::string format = "decimal";
        std::string text;
        std::optional<std::int32_t> restart;  // w:lvlRestart
        bool legal = false;                   // w:isLgl
        std::string style;                    // w:pStyle linking a paragraph style to this level
    };
    // Levels are held once, in levels_, and named by their index there (-1:
    // none), so that a list costs about what its markup does.
    using LevelIndexes = std::array<std::int32_t, kLevels>;
    static constexpr LevelIndexes kNoLevels = {-1, -1, -1, -1, -1, -1, -1, -1, -1};
    struct Abstract {
        LevelIndexes levels = kNoLevels;
        std::string style_link;  // w:numStyleLink: its levels are a numbering style's
    };
    // What few instances change in their abstract numbering.
    struct Overrides {
        std::array<std::optional<std::int32_t>, kLevels> start;
        LevelIndexes level = kNoLevels;
        bool started = false;  // its start overrides have restarted the list
    };
    struct Instance {
        std::int32_t abstract_id = -1;
        std::unique_ptr<Overrides> overrides;  // null when it has none
        Overrides& overridden();
    };
    struct Style {
        std::optional<std::int32_t> num_id;
        std::optional<std::int32_t> level;
        std::string based_on;
    };

private:
    struct Counters {
        std::array<std::int32_t, kLevels> value{};
        std::array<bool, kLevels> started{};
        // A start override not yet used: the level's next start.
        std::array<std::optional<std::int32_t>, kLevels> pending{};
    };

    const Abstract* abstract_of(const Instance& instance) const;
    const Level* level_of(const Instance& instance, const Abstract& abstract, int level) const;

    std::vector<Level> levels_;
    std::map<std::int32_t, Abstract> abstracts_;
    std::map<std::int32_t, Instance> instances_;
    std::map<std::string, Style, std::less<>> styles_;
    std::string default_style_;
    // By abstract numbering, which every instance of it continues.
    std::map<std::int32_t, Counters> counters_;
};

// A number as a list label shows it in one of Word's number formats
// ("decimal", "lowerRoman", "upperLetter", "ordinalText", ...); unknown
// formats show as decimal.
std::string format_number(std::int32_t value, std::string_view format);

}  // namespace kestrium::docx
