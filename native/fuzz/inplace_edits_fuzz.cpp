// Tracked edits written into a valid package around a fuzzed document part,
// with edits chosen from the fuzz input over the paragraphs the reader finds.
// The writer either refuses with one of its messages or gives a package that
// the reader reads back: every edited paragraph as asked with the changes
// accepted and as before with them rejected, every other paragraph as it
// was, and every entry we did not touch byte for byte as it was stored.
#include <fuzzer/FuzzedDataProvider.h>
#include <zip.h>

#include <cstdint>
#include <cstdlib>
#include <map>
#include <string>
#include <vector>

#include "docx/inplace_edits.h"
#include "docx/reader.h"
#include "docx/xml_escape.h"
#include "fuzz_package.h"

using kestrium::json;
namespace docx = kestrium::docx;

namespace {

// An entry as stored: what the writer must carry over unchanged.
struct Stored {
    std::string compressed;
    zip_uint32_t crc = 0;
    zip_uint16_t method = 0;
    time_t mtime = 0;
    zip_uint32_t attributes = 0;
    bool operator==(const Stored&) const = default;
};

std::map<std::string, Stored> stored_entries(const std::string& package) {
    std::map<std::string, Stored> out;
    zip_source_t* source = zip_source_buffer_create(package.data(), package.size(), 0, nullptr);
    zip_t* zip = source ? zip_open_from_source(source, ZIP_RDONLY, nullptr) : nullptr;
    if (!zip) std::abort();
    for (zip_int64_t i = 0; i < zip_get_num_entries(zip, 0); ++i) {
        const auto index = static_cast<zip_uint64_t>(i);
        zip_stat_t stat;
        zip_stat_index(zip, index, 0, &stat);
        Stored entry{std::string(stat.comp_size, '\0'), stat.crc, stat.comp_method, stat.mtime, 0};
        zip_file_t* file = zip_fopen_index(zip, index, ZIP_FL_COMPRESSED);
        if (!file || zip_fread(file, entry.compressed.data(), entry.compressed.size()) != static_cast<zip_int64_t>(stat.comp_size)) std::abort();
        zip_fclose(file);
        zip_uint8_t system;
        zip_file_get_external_attributes(zip, index, 0, &system, &entry.attributes);
        out[stat.name] = std::move(entry);
    }
    zip_discard(zip);
    return out;
}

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
    static const std::string header = "<w:hdr xmlns:w=\"http://schemas.openxmlformats.org/wordprocessingml/2006/main\"><w:p/></w:hdr>";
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
            case 0: words[at] = "Kestrium"; break;
            case 1: words.insert(words.begin() + static_cast<std::ptrdiff_t>(at), "amended wording"); break;
            case 2: words.erase(words.begin() + static_cast<std::ptrdiff_t>(at)); break;
            case 3: words = {choices.ConsumeRandomLengthString(40)}; break;
            default: break;  // the same text again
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
        const auto comparable = [](const std::string& text) { return docx::normalize_spacing(docx::xml_allowed(text)); };
        if (comparable(after_edit.now.at(id)) != comparable(edit->second)) std::abort();
        if (comparable(after_edit.before.at(id)) != comparable(before_edit.before.at(id))) std::abort();
    }

    const auto stored_before = stored_entries(*package);
    const auto stored_after = stored_entries(*result);
    for (const char* name : {"word/media/image1.png", "word/header1.xml"}) {
        if (stored_before.at(name) != stored_after.at(name)) std::abort();
    }
    return 0;
}
