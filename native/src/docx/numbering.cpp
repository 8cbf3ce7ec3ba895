#include "docx/numbering.h"

#include <charconv>
#include <limits>

#include "docx/xml_tokenizer.h"
#include "foundation/utf8.h"

namespace kestrium::docx {
namespace {

std::optional<std::int32_t> number_attribute(const Token& token, std::string_view name) {
    const auto raw = raw_attribute(token, name);
    if (!raw) return std::nullopt;
    std::string_view digits = *raw;
    std::int32_t value = 0;
    const auto [end, error] = std::from_chars(digits.data(), digits.data() + digits.size(), value);
    if (error != std::errc() || end != digits.data() + digits.size()) return std::nullopt;
    return value;
}

std::string text_attribute(const Token& token, std::string_view name) {
    return decoded_attribute(token, name).value_or(std::string());
}

// Style ids are compared as written, as the reader reports a paragraph's
// w:pStyle, so an id written with an entity still finds its style.
std::string style_attribute(const Token& token, std::string_view name) {
    return std::string(raw_attribute(token, name).value_or(std::string_view()));
}

// An on/off property: present means on, unless its value says off.
bool on_off(const Token& token) {
    const auto value = raw_attribute(token, "w:val");
    return !value || !(*value == "0" || *value == "false" || *value == "off");
}

constexpr std::size_t kMaxLevelTextBytes = 1024;
// No clause is cited by a label longer than this; a level text that repeats
// a long number ("%1%1%1...") gives no label rather than kilobytes for each
// of a document's paragraphs.
constexpr std::size_t kMaxLabelBytes = 256;
// The most characters a Roman numeral or a run of letters takes before the
// number shows as decimal instead.
constexpr std::int32_t kMaxFormattedChars = 64;

bool is_level_index(std::optional<std::int32_t> level) { return level && *level >= 0 && *level < ListLabels::kLevels; }

// Reads the w:lvl element whose start tag was just read. Only the level's
// own properties count: its paragraph and run properties are skipped.
ListLabels::Level read_level(XmlTokenizer& tokens) {
    ListLabels::Level level;
    int depth = 1;    // open elements, the w:lvl included
    int skipped = 0;  // the depth of the properties being skipped, or 0
    Token token;
    while (depth > 0 && tokens.next(token)) {
        if (token.kind == TokenKind::end) {
            if (skipped == depth) skipped = 0;
            --depth;
            continue;
        }
        if (token.kind != TokenKind::start && token.kind != TokenKind::empty) continue;
        if (token.kind == TokenKind::start) ++depth;
        if (skipped) continue;
        if (token.kind == TokenKind::start && (token.name == "w:pPr" || token.name == "w:rPr")) {
            skipped = depth;
        } else if (token.name == "w:start") {
            level.start = number_attribute(token, "w:val").value_or(0);
        } else if (token.name == "w:numFmt") {
            // Word 2010's custom formats ("001, 002, ...") come with a
            // standard fallback beside them, which is what is kept.
            const std::string format = text_attribute(token, "w:val");
            if (!format.empty() && format != "custom") level.format = format;
        } else if (token.name == "w:lvlText") {
            // Word's own limit on a level's text; a longer one is no label.
            level.text = text_attribute(token, "w:val");
            if (level.text.size() > kMaxLevelTextBytes) level.text.clear();
        } else if (token.name == "w:lvlRestart") {
            level.restart = number_attribute(token, "w:val");
        } else if (token.name == "w:isLgl") {
            level.legal = on_off(token);
        } else if (token.name == "w:pStyle") {
            level.style = style_attribute(token, "w:val");
        }
    }
    return level;
}

const char* const kOnes[] = {"",         "one",     "two",     "three",     "four",     "five",    "six",
                             "seven",    "eight",   "nine",    "ten",       "eleven",   "twelve",  "thirteen",
                             "fourteen", "fifteen", "sixteen", "seventeen", "eighteen", "nineteen"};
const char* const kTens[] = {"", "", "twenty", "thirty", "forty", "fifty", "sixty", "seventy", "eighty", "ninety"};
const char* const kOrdinalOnes[] = {"",          "first",     "second",      "third",      "fourth",
                                    "fifth",     "sixth",     "seventh",     "eighth",     "ninth",
                                    "tenth",     "eleventh",  "twelfth",     "thirteenth", "fourteenth",
                                    "fifteenth", "sixteenth", "seventeenth", "eighteenth", "nineteenth"};
const char* const kOrdinalTens[] = {"",         "",         "twentieth",  "thirtieth", "fortieth",
                                    "fiftieth", "sixtieth", "seventieth", "eightieth", "ninetieth"};

// English words for 1 to 999, as Word spells list numbers: "twenty-one",
// "one hundred one".
std::string hundreds_words(std::int32_t n) {
    std::string out;
    const auto add = [&](std::string_view word) {
        if (!out.empty()) out += ' ';
        out += word;
    };
    if (n >= 100) {
        add(kOnes[n / 100]);
        add("hundred");
        n %= 100;
    }
    if (n >= 20) {
        add(kTens[n / 10]);
        if (n % 10) out += std::string("-") + kOnes[n % 10];
    } else if (n > 0) {
        add(kOnes[n]);
    }
    return out;
}

// 1 to 999,999: "twenty-one thousand one".
std::string cardinal_words(std::int32_t n) {
    if (n < 1000) return hundreds_words(n);
    std::string out = hundreds_words(n / 1000) + " thousand";
    if (n % 1000) out += " " + hundreds_words(n % 1000);
    return out;
}

std::string ordinal_words(std::int32_t n) {
    const std::int32_t rest = n % 100;
    std::string head = n >= 100 ? cardinal_words(n - rest) : std::string();
    std::string tail;
    if (rest == 0) {
        // "one hundredth", "two thousandth"
        return head + "th";
    }
    if (rest < 20) {
        tail = kOrdinalOnes[rest];
    } else if (rest % 10 == 0) {
        tail = kOrdinalTens[rest / 10];
    } else {
        tail = std::string(kTens[rest / 10]) + "-" + kOrdinalOnes[rest % 10];
    }
    return head.empty() ? tail : head + " " + tail;
}

std::string capitalized(std::string words) {
    if (!words.empty() && words[0] >= 'a' && words[0] <= 'z') words[0] = static_cast<char>(words[0] - 'a' + 'A');
    return words;
}

// Past 3999 a Roman numeral goes on with one M for each thousand, as Word
// and LibreOffice show it ("MMMM").
std::string roman(std::int32_t n, bool upper) {
    static const struct {
        std::int32_t value;
        const char* upper;
        const char* lower;
    } numerals[] = {{1000, "M", "m"}, {900, "CM", "cm"}, {500, "D", "d"},  {400, "CD", "cd"}, {100, "C", "c"},
                    {90, "XC", "xc"}, {50, "L", "l"},    {40, "XL", "xl"}, {10, "X", "x"},    {9, "IX", "ix"},
                    {5, "V", "v"},    {4, "IV", "iv"},   {1, "I", "i"}};
    std::string out;
    for (const auto& numeral : numerals) {
        for (; n >= numeral.value; n -= numeral.value) out += upper ? numeral.upper : numeral.lower;
    }
    return out;
}

// Word's letters: a to z, then aa to zz, then aaa...
std::string letters(std::int32_t n, bool upper) {
    const char letter = static_cast<char>((upper ? 'A' : 'a') + (n - 1) % 26);
    return std::string(static_cast<std::size_t>((n - 1) / 26 + 1), letter);
}

std::string ordinal_suffix(std::int32_t n) {
    const std::int32_t rest = n % 100;
    if (rest >= 11 && rest <= 13) return std::to_string(n) + "th";
    switch (n % 10) {
        case 1:
            return std::to_string(n) + "st";
        case 2:
            return std::to_string(n) + "nd";
        case 3:
            return std::to_string(n) + "rd";
        default:
            return std::to_string(n) + "th";
    }
}

}  // namespace

std::string format_number(std::int32_t value, std::string_view format) {
    if (format == "none" || format == "bullet") return {};
    const bool positive = value > 0;
    if (format == "decimalZero") return value >= 0 && value < 10 ? "0" + std::to_string(value) : std::to_string(value);
    // Numbers whose Roman numeral or letters would take more than
    // kMaxFormattedChars, or whose words go past the thousands, show as
    // decimal, so a hostile start value cannot make a label of millions of
    // letters.
    if (positive && value / 1000 + 15 <= kMaxFormattedChars && (format == "upperRoman" || format == "lowerRoman")) {
        return roman(value, format[0] == 'u');
    }
    if (positive && (value - 1) / 26 + 1 <= kMaxFormattedChars &&
        (format == "upperLetter" || format == "lowerLetter")) {
        return letters(value, format[0] == 'u');
    }
    if (positive && format == "ordinal") return ordinal_suffix(value);
    if (positive && value < 1000000 && format == "cardinalText") return capitalized(cardinal_words(value));
    if (positive && value < 1000000 && format == "ordinalText") return capitalized(ordinal_words(value));
    if (format == "decimalEnclosedParen") return "(" + std::to_string(value) + ")";
    if (format == "decimalEnclosedFullstop") return std::to_string(value) + ".";
    if (positive && value <= 20 && format == "decimalEnclosedCircle") {
        std::string out;
        utf8::append(out, static_cast<char32_t>(0x2460 + value - 1));
        return out;
    }
    if (positive && value <= 40 && format == "chicago") {
        static const char* const marks[] = {"*", "\u2020", "\u2021", "\u00a7"};
        std::string out;
        for (std::int32_t i = 0; i <= (value - 1) / 4; ++i) out += marks[(value - 1) % 4];
        return out;
    }
    return std::to_string(value);
}

ListLabels::Overrides& ListLabels::Instance::overridden() {
    if (!overrides) overrides = std::make_unique<Overrides>();
    return *overrides;
}

std::optional<ListLabels> ListLabels::read(std::string_view numbering_xml, std::string_view styles_xml) {
    ListLabels labels;
    {
        XmlTokenizer tokens(numbering_xml);
        Token token;
        // The ids of the definitions being read, -1 outside them or when
        // their ids are unusable.
        std::int32_t abstract_id = -1;
        std::int32_t num_id = -1;
        std::optional<std::int32_t> override_level;
        const auto open_instance = [&]() -> Instance* {
            auto found = num_id >= 0 ? labels.instances_.find(num_id) : labels.instances_.end();
            return found == labels.instances_.end() ? nullptr : &found->second;
        };
        const auto open_abstract = [&]() -> Abstract* {
            auto found = abstract_id >= 0 ? labels.abstracts_.find(abstract_id) : labels.abstracts_.end();
            return found == labels.abstracts_.end() ? nullptr : &found->second;
        };
        while (tokens.next(token)) {
            const bool start = token.kind == TokenKind::start;
            const bool empty = token.kind == TokenKind::empty;
            if (token.kind == TokenKind::end) {
                if (token.name == "w:abstractNum") abstract_id = -1;
                if (token.name == "w:num") num_id = -1;
                if (token.name == "w:lvlOverride") override_level.reset();
                continue;
            }
            if (!start && !empty) continue;
            if (token.name == "w:abstractNum" && start) {
                abstract_id = number_attribute(token, "w:abstractNumId").value_or(-1);
                // The first definition of an id is the one Word uses.
                if (abstract_id >= 0 && !labels.abstracts_.try_emplace(abstract_id).second) abstract_id = -1;
            } else if (token.name == "w:num" && start) {
                num_id = number_attribute(token, "w:numId").value_or(-1);
                if (num_id >= 0 && !labels.instances_.try_emplace(num_id).second) num_id = -1;
            } else if (token.name == "w:lvl" && start) {
                const auto index = number_attribute(token, "w:ilvl");
                Level level = read_level(tokens);
                if (!is_level_index(index)) continue;
                const auto at = static_cast<std::int32_t>(labels.levels_.size());
                Instance* instance = override_level == index ? open_instance() : nullptr;
                Abstract* abstract = open_abstract();
                if (instance) {
                    instance->overridden().level[static_cast<std::size_t>(*index)] = at;
                } else if (abstract) {
                    abstract->levels[static_cast<std::size_t>(*index)] = at;
                } else {
                    continue;
                }
                labels.levels_.push_back(std::move(level));
            } else if (token.name == "w:numStyleLink") {
                if (Abstract* abstract = open_abstract()) abstract->style_link = style_attribute(token, "w:val");
            } else if (token.name == "w:abstractNumId") {
                if (Instance* instance = open_instance())
                    instance->abstract_id = number_attribute(token, "w:val").value_or(-1);
            } else if (token.name == "w:lvlOverride" && start && num_id >= 0) {
                override_level = number_attribute(token, "w:ilvl");
                if (!is_level_index(override_level)) override_level = -1;
            } else if (token.name == "w:startOverride" && is_level_index(override_level)) {
                if (Instance* instance = open_instance())
                    instance->overridden().start[static_cast<std::size_t>(*override_level)] =
                        number_attribute(token, "w:val").value_or(0);
            }
        }
        if (tokens.failed() || labels.instances_.empty()) return std::nullopt;
    }

    // Styles: which list each paragraph and numbering style puts its
    // paragraphs in, what it is based on, and the default paragraph style.
    XmlTokenizer tokens(styles_xml);
    Token token;
    std::optional<std::string> style_id;
    int change_depth = 0;  // a recorded earlier version of the style's properties
    while (tokens.next(token)) {
        if (token.kind == TokenKind::end) {
            if (token.name == "w:style") style_id.reset();
            if (token.name == "w:pPrChange" && change_depth > 0) --change_depth;
            continue;
        }
        if (token.kind != TokenKind::start && token.kind != TokenKind::empty) continue;
        if (token.name == "w:style" && token.kind == TokenKind::start) {
            const std::string type = text_attribute(token, "w:type");
            style_id.reset();
            if (type != "paragraph" && type != "numbering") continue;
            style_id = style_attribute(token, "w:styleId");
            if (labels.styles_.contains(*style_id)) {
                style_id.reset();  // the first definition wins
                continue;
            }
            labels.styles_[*style_id];
            const auto is_default = raw_attribute(token, "w:default");
            if (type == "paragraph" && is_default && (*is_default == "1" || *is_default == "true") &&
                labels.default_style_.empty()) {
                labels.default_style_ = *style_id;
            }
        } else if (token.name == "w:pPrChange" && token.kind == TokenKind::start) {
            ++change_depth;
        } else if (!style_id || change_depth > 0) {
            continue;
        } else if (token.name == "w:basedOn") {
            labels.styles_[*style_id].based_on = style_attribute(token, "w:val");
        } else if (token.name == "w:numId") {
            labels.styles_[*style_id].num_id = number_attribute(token, "w:val");
        } else if (token.name == "w:ilvl") {
            labels.styles_[*style_id].level = number_attribute(token, "w:val");
        }
    }
    return labels;
}

const ListLabels::Abstract* ListLabels::abstract_of(const Instance& instance) const {
    auto found = abstracts_.find(instance.abstract_id);
    if (found == abstracts_.end()) return nullptr;
    // A list that takes its levels from a numbering style: that style's
    // instance names the abstract numbering that holds them (one step, so a
    // style that links back to itself ends here).
    if (!found->second.style_link.empty()) {
        auto style = styles_.find(found->second.style_link);
        if (style != styles_.end() && style->second.num_id) {
            auto linked = instances_.find(*style->second.num_id);
            if (linked != instances_.end()) {
                auto target = abstracts_.find(linked->second.abstract_id);
                if (target != abstracts_.end() && target->second.style_link.empty()) return &target->second;
            }
        }
    }
    return &found->second;
}

const ListLabels::Level* ListLabels::level_of(const Instance& instance, const Abstract& abstract, int level) const {
    const auto index = static_cast<std::size_t>(level);
    const std::int32_t overridden = instance.overrides ? instance.overrides->level[index] : -1;
    const std::int32_t at = overridden >= 0 ? overridden : abstract.levels[index];
    return at >= 0 ? &levels_[static_cast<std::size_t>(at)] : nullptr;
}

std::optional<std::string> ListLabels::next(std::optional<std::string_view> style,
                                            const ParagraphNumbering& paragraph) {
    if (paragraph.mark_deleted || paragraph.in_fallback) return std::nullopt;
    // The paragraph's own numbering, else its style's (and the styles that
    // one is based on), else the default paragraph style's.
    const std::string_view style_id = style ? *style : std::string_view(default_style_);
    std::optional<std::int32_t> num_id = paragraph.num_id;
    std::optional<std::int32_t> level = paragraph.level;
    std::string_view at = style_id;
    for (int hops = 0; hops < 32 && !at.empty() && (!num_id || !level); ++hops) {
        auto found = styles_.find(at);
        if (found == styles_.end()) break;
        if (!num_id) num_id = found->second.num_id;
        if (!level && found->second.num_id) level = found->second.level;
        at = found->second.based_on;
    }
    // numId 0 takes a paragraph out of the list its style would put it in.
    if (!num_id || *num_id <= 0) return std::nullopt;
    auto instance = instances_.find(*num_id);
    if (instance == instances_.end()) return std::nullopt;
    const Abstract* abstract = abstract_of(instance->second);
    if (!abstract) return std::nullopt;
    if (!level && !style_id.empty()) {
        // A level may name the paragraph style that puts paragraphs on it.
        for (int i = 0; i < kLevels; ++i) {
            const Level* candidate = level_of(instance->second, *abstract, i);
            if (candidate && candidate->style == style_id) {
                level = i;
                break;
            }
        }
    }
    const int current = level.value_or(0);
    if (current < 0 || current >= kLevels) return std::nullopt;
    const Level* definition = level_of(instance->second, *abstract, current);
    if (!definition) return std::nullopt;

    // Every instance of an abstract numbering counts the same list. Its start
    // overrides restart that list once, where the instance is first used (a
    // level override alone only changes how the numbers look); after that it
    // goes on counting with the others, as the restarted list does.
    Counters& counters = counters_[instance->second.abstract_id];
    if (Overrides* overrides = instance->second.overrides.get(); overrides && !overrides->started) {
        overrides->started = true;
        for (std::size_t i = 0; i < kLevels; ++i) {
            if (!overrides->start[i]) continue;
            counters.started[i] = false;
            counters.pending[i] = overrides->start[i];
        }
    }
    const auto start_of = [&](int i) {
        if (const auto& pending = counters.pending[static_cast<std::size_t>(i)]) return *pending;
        const Level* defined = level_of(instance->second, *abstract, i);
        return defined ? defined->start : 0;
    };
    const auto index = static_cast<std::size_t>(current);
    const std::int32_t before = counters.value[index];
    counters.value[index] = !counters.started[index]                            ? start_of(current)
                            : before < std::numeric_limits<std::int32_t>::max() ? before + 1
                                                                                : before;
    counters.started[index] = true;
    counters.pending[index].reset();
    for (int deeper = current + 1; deeper < kLevels; ++deeper) {
        const Level* defined = level_of(instance->second, *abstract, deeper);
        const std::optional<std::int32_t> restart = defined ? defined->restart : std::nullopt;
        // By default a level starts again after any level above it; with
        // w:lvlRestart only after the levels above the one it names (0: never).
        if (!restart || current < *restart) counters.started[static_cast<std::size_t>(deeper)] = false;
    }

    std::string label;
    const std::string& text = definition->text;
    for (std::size_t i = 0; i < text.size(); ++i) {
        if (text[i] == '%' && i + 1 < text.size() && text[i + 1] >= '1' && text[i + 1] <= '9') {
            const int shown = text[i + 1] - '1';
            ++i;
            const Level* shown_level = level_of(instance->second, *abstract, shown);
            // A level above that has not begun shows the number before its
            // start, as Word shows a list whose first level is missing.
            const auto shown_index = static_cast<std::size_t>(shown);
            const std::int32_t start = start_of(shown);
            const std::int32_t value = counters.started[shown_index] ? counters.value[shown_index]
                                       : shown < current && start > std::numeric_limits<std::int32_t>::min() ? start - 1
                                                                                                             : start;
            std::string_view format = shown_level ? std::string_view(shown_level->format) : "decimal";
            // Legal numbering shows every level in arabic numerals.
            if (definition->legal && shown != current && format != "decimalZero" && format != "none") {
                format = "decimal";
            }
            label += format_number(value, format);
        } else {
            label += text[i];
        }
        if (label.size() > kMaxLabelBytes) return std::nullopt;
    }
    if (definition->format == "bullet") return std::nullopt;
    const std::string_view trimmed = utf8::trim_white_space(utf8::is_valid(label) ? label : std::string_view());
    if (trimmed.empty()) return std::nullopt;
    return std::string(trimmed);
}

}  // namespace kestrium::docx
