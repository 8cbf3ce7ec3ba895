#include "docx/inplace_edits.h"

#include <algorithm>
#include <charconv>
#include <map>
#include <set>

#include "docx/package_parts.h"
#include "docx/paragraph_id.h"
#include "docx/paragraph_map.h"
#include "docx/run_rewriter.h"
#include "docx/word_diff.h"
#include "docx/xml_escape.h"
#include "docx/zip_package.h"
#include "foundation/utf8.h"

namespace kestrium::docx {
namespace {

constexpr const char* kUnreadable = "Could not read that Word document.";
constexpr const char* kNoSuchParagraph = "That change points at a paragraph that isn't in the document.";

// One more than the largest w:id="N" anywhere in the texts.
std::uint32_t first_free_id(std::initializer_list<std::string_view> parts) {
    std::uint32_t largest = 0;
    constexpr std::string_view marker = "w:id=\"";
    for (auto text : parts) {
        for (std::size_t at = text.find(marker); at != std::string_view::npos; at = text.find(marker, at + 1)) {
            const std::size_t start = at + marker.size();
            const std::size_t close = text.find('"', start);
            if (close == std::string_view::npos) break;
            std::string_view digits = text.substr(start, close - start);
            if (!digits.empty() && digits[0] == '+') digits.remove_prefix(1);
            std::uint32_t value = 0;
            const auto [end, error] = std::from_chars(digits.data(), digits.data() + digits.size(), value);
            if (error == std::errc() && end == digits.data() + digits.size() && !digits.empty()) {
                largest = std::max(largest, value);
            }
        }
    }
    return largest + 1;
}

}  // namespace

std::string normalize_spacing(std::string_view text) {
    std::string out;
    bool space_before = false;
    for (std::size_t i = 0; i < text.size();) {
        const std::size_t at = i;
        if (utf8::is_white_space(utf8::next(text, i))) {
            space_before = true;
            continue;
        }
        if (space_before && !out.empty()) out += ' ';
        space_before = false;
        out.append(text.substr(at, i - at));
    }
    return out;
}

namespace {

// The edited paragraphs' stretches of the document part, cut into tokens,
// with the maps of the paragraphs in them.
struct EditedStretches {
    std::vector<ParagraphSpan> spans;
    std::vector<TokenizedPart> parts;
    std::vector<std::size_t> paragraph_counts;  // paragraphs in each span
    ParagraphMaps maps;
};

// Only the stretches are kept as tokens: the rest of the part is copied as it
// stands, so one pass of the tokenizer over it is all it costs.
std::optional<EditedStretches> cut_stretches(std::string_view document, const std::set<std::size_t>& numbers) {
    auto spans = locate_paragraphs(document, numbers);
    if (!spans) return std::nullopt;
    EditedStretches stretches;
    stretches.spans = std::move(*spans);
    for (const auto& span : stretches.spans) {
        auto part = tokenize(span.bytes(document));
        if (!part) return std::nullopt;
        ParagraphMaps maps = map_paragraphs(*part, span.numbers_before, span.deletions);
        stretches.paragraph_counts.push_back(maps.visible.size());
        stretches.maps.visible.merge(maps.visible);
        stretches.maps.marks.merge(maps.marks);
        stretches.maps.with_moves.merge(maps.with_moves);
        stretches.parts.push_back(std::move(*part));
    }
    return stretches;
}

// The new part is read back where it changed: each span, written anew, must
// still be one element holding as many paragraphs, and each edited paragraph
// must read as asked. The bytes around the spans are the original's, so the
// whole part stays well formed.
Result<bool> check_written(const RewrittenDocument& written, const EditedStretches& stretches,
                           const std::map<std::size_t, const EditIn*>& edits) {
    std::vector<TokenizedPart> parts;
    for (const auto& [begin, end] : written.written) {
        auto part = tokenize(std::string_view(written.document).substr(begin, end - begin));
        if (!part || part->tokens.empty() || part->match.front() != part->tokens.size() - 1) return fail(kUnreadable);
        parts.push_back(std::move(*part));
    }
    for (std::size_t i = 0; i < parts.size(); ++i) {
        const ParagraphSpan& span = stretches.spans[i];
        const ParagraphMaps maps = map_paragraphs(parts[i], span.numbers_before, span.deletions);
        if (maps.visible.size() != stretches.paragraph_counts[i]) return fail(kInPlaceUnsupported);
        for (const auto& [number, edit] : edits) {
            auto visible = maps.visible.find(number);
            if (visible == maps.visible.end()) continue;  // in another span
            if (normalize_spacing(visible->second) != normalize_spacing(edit->text)) return fail(kInPlaceUnsupported);
        }
    }
    return true;
}

}  // namespace

Result<std::string> write_edits_in_place(std::string_view package_bytes, const std::vector<EditIn>& edits,
                                         const std::string& date) {
    if (package_bytes.size() > kMaxPackageBytes) return fail(kPackageTooLarge);
    if (edits.empty()) return fail("Keep at least one change.");
    auto package = ZipPackage::open(package_bytes);
    if (!package) return fail(kUnreadable);
    auto document = optional_part(*package, kDocumentPart);
    auto content_types = optional_part(*package, kContentTypesPart);
    if (!document || !content_types) return fail(kUnreadable);
    auto comments = optional_part(*package, kCommentsPart);
    auto relationships = optional_part(*package, kDocumentRelationshipsPart);

    std::set<std::size_t> numbers;
    for (const auto& edit : edits) {
        if (const auto number = paragraph_number(edit.id)) numbers.insert(*number);
    }
    const auto stretches = cut_stretches(*document, numbers);
    if (!stretches) return fail(kUnreadable);

    // Edit texts lose what XML cannot hold, so what is written is what is
    // checked afterwards.
    std::vector<EditIn> cleaned;
    cleaned.reserve(edits.size());
    for (const auto& edit : edits) cleaned.push_back({edit.id, xml_allowed(edit.text), edit.comment});
    std::map<std::size_t, const EditIn*> by_paragraph;
    for (const auto& edit : cleaned) {
        const auto number = paragraph_number(edit.id);
        if (!number) return fail(kNoSuchParagraph);
        if (stretches->maps.with_moves.contains(*number)) return fail(kInPlaceUnsupported);
        by_paragraph[*number] = &edit;
    }

    const std::uint32_t first_id =
        first_free_id({*document, comments ? std::string_view(*comments) : std::string_view()});
    auto rewritten_document = rewrite_edited_runs(*document, stretches->spans, stretches->parts, by_paragraph,
                                                  stretches->maps, first_id, date);
    if (rewritten_document.applied != by_paragraph.size()) return fail(kNoSuchParagraph);
    if (rewritten_document.unsupported) return fail(kInPlaceUnsupported);
    if (auto checked = check_written(rewritten_document, *stretches, by_paragraph); !checked) return checked.failure();

    // The parts that change, by entry name.
    std::map<std::string, std::string> rewritten;
    if (!rewritten_document.new_comments.empty() &&
        !add_comments({std::move(*content_types), std::move(comments), std::move(relationships)},
                      rewritten_document.new_comments, rewritten)) {
        return fail(kUnreadable);
    }
    // The original part is no longer needed; its memory goes back before
    // the package is written.
    std::string().swap(*document);
    rewritten[kDocumentPart] = std::move(rewritten_document.document);

    auto written_package = rewrite_package(*package, rewritten);
    if (!written_package) return fail(kUnreadable);
    return std::move(*written_package);
}

}  // namespace kestrium::docx
