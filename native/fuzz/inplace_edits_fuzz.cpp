// Tracked edits written into a valid package around a fuzzed document part,
// with edits chosen from the fuzz input over the paragraphs the reader finds.
// The writer either refuses with one of its messages or gives a package that
// the reader reads back: every edited paragraph as asked with the changes
// accepted and as before with them rejected, every other paragraph as it
// was, and every entry we did not touch byte for byte as it was stored.
#include <fuzzer/FuzzedDataProvider.h>

#include <cstdint>
#include <cstdlib>
#include <map>
#include <string>
#include <vector>

#include "docx/inplace_edits.h"
#include "docx/reader.h"
#include "docx/xml_escape.h"
#include "fuzz_package.h"
#include "support/stored_entries.h"

using kestrium::json;
namespace docx = kestrium::docx;

namespace {

std::vector<std::string> words_of(const std::string& text) {
    std::vector<std::string> words;
    std::size_t start = 0;
    while (true) {
        const std::size_t space = text.find(' ', start);
        words.push_back(text.substr(start, space - start));
        if (space == std::string::npos) return words;
        start = space + 1;
    }
}

std::string joined(const std::vector<std::string>& words) {
    std::string text;
    for (std::size_t i = 0; i < words.size(); ++i) text += (i ? " " : "") + words[i];
    return text;
}

// Texts by paragraph id, with the changes accepted and rejected.
struct Texts {
    std::map<std::string, std::string> now;
    std::map<std::string, std::string> before;
};

Texts texts_of(const json& parsed) {
    Texts texts;
    for (const auto& paragraph : parsed["paragraphs"]) {
        texts.now[paragraph["id"]] = paragraph["text"];
        texts.before[paragraph["id"]] = paragraph["text"];
    }
    for (const auto& change : parsed["changed"]) texts.before[change["id"]] = change["before"];
    return texts;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const auto parts = kestrium::fuzz::split_parts(std::string_view(reinterpret_cast<const char*>(data), size), 2);
    static const std::string media(3000, '\x89');
    static const std::string header =
        "<w:hdr xmlns:w=\"http://schemas.openxmlformats.org/wordprocessingml/2006/main\"><w:p/></w:hdr>";
    const auto package = kestrium::fuzz::build_package({{"[Content_Types].xml", kestrium::fuzz::kContentTypes},
                                                        {"word/media/image1.png", media},
                                                        {"word/document.xml", parts[0], false},
                                                        {"word/header1.xml", header, false}});
    if (!package) return 0;
    const auto original = docx::read_docx(*package);
    if (!original.ok()) return 0;
    const Texts before_edit = texts_of(*original);
    const std::size_t count = before_edit.now.size();

    FuzzedDataProvider choices(reinterpret_cast<const std::uint8_t*>(parts.size() > 1 ? parts[1].data() : ""),
                               parts.size() > 1 ? parts[1].size() : 0);
    std::vector<docx::EditIn> edits;
    const int wanted = choices.ConsumeIntegralInRange(1, 4);
    for (int e = 0; e < wanted; ++e) {
        const std::string id = "p" + std::to_string(count ? choices.ConsumeIntegralInRange<std::size_t>(1, count) : 1);
        auto words = words_of(before_edit.now.count(id) ? before_edit.now.at(id) : "");
        const std::size_t at = choices.ConsumeIntegralInRange<std::size_t>(0, words.size() - 1);
        switch (choices.ConsumeIntegralInRange(0, 4)) {
            case 0:
                words[at] = "Kestrium";
                break;
            case 1:
                words.insert(words.begin() + static_cast<std::ptrdiff_t>(at), "amended wording");
                break;
            case 2:
                words.erase(words.begin() + static_cast<std::ptrdiff_t>(at));
                break;
            case 3:
                words = {choices.ConsumeRandomLengthString(40)};
                break;
            default:
                break;  // the same text again
        }
        std::optional<std::string> comment;
        if (choices.ConsumeBool()) comment = choices.ConsumeRandomLengthString(20);
        edits.push_back({id, joined(words), comment});
    }

    const auto result = docx::write_edits_in_place(*package, edits, "2026-12-15T09:30:00Z");
    if (!result.ok()) {
        const std::string& error = result.error();
        if (error != docx::kInPlaceUnsupported && error != "Could not read that Word document." &&
            error != "That change points at a paragraph that isn't in the document.") {
            std::abort();
        }
        return 0;
    }

    const auto reread = docx::read_docx(*result);
    if (!reread.ok() || reread.value()["paragraph_count"] != original.value()["paragraph_count"]) std::abort();
    const Texts after_edit = texts_of(*reread);
    std::map<std::string, std::string> asked;  // the later of two edits for one paragraph wins
    for (const auto& edit : edits) asked[edit.id] = edit.text;
    for (const auto& [id, text] : before_edit.now) {
        auto edit = asked.find(id);
        if (edit == asked.end()) {
            if (after_edit.now.at(id) != text || after_edit.before.at(id) != before_edit.before.at(id)) std::abort();
            continue;
        }
        // Characters XML 1.0 forbids cannot be written, not even as deleted
        // text, so texts are compared without them.
        const auto comparable = [](const std::string& text) {
            return docx::normalize_spacing(docx::xml_allowed(text));
        };
        if (comparable(after_edit.now.at(id)) != comparable(edit->second)) std::abort();
        if (comparable(after_edit.before.at(id)) != comparable(before_edit.before.at(id))) std::abort();
    }

    // The image and the header come first and second among the untouched.
    const auto stored_before = kestrium::testing::stored_entries(*package);
    const auto stored_after = kestrium::testing::stored_entries(*result);
    if (stored_after.size() < 4 || stored_after[1] != stored_before[1] || stored_after[3] != stored_before[3])
        std::abort();
    return 0;
}
