// The Word reader on a valid package around a fuzzed document part, and
// optionally fuzzed comments, numbering and styles parts: a result or one
// message, never a crash; the JSON
// text written straight to the output is the tree's dump, whatever pieces
// the part is read in, and the result holds together.
#include <cstdint>
#include <cstdlib>
#include <set>
#include <string>

#include "docx/reader.h"
#include "fuzz_package.h"

using kestrium::json;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const auto parts = kestrium::fuzz::split_parts(std::string_view(reinterpret_cast<const char*>(data), size), 4);
    std::vector<kestrium::fuzz::FuzzEntry> entries = {{"[Content_Types].xml", kestrium::fuzz::kContentTypes},
                                                      {"word/document.xml", parts[0]}};
    if (parts.size() > 1) entries.push_back({"word/comments.xml", parts[1]});
    if (parts.size() > 2) entries.push_back({"word/numbering.xml", parts[2]});
    if (parts.size() > 3) entries.push_back({"word/styles.xml", parts[3]});
    const auto package = kestrium::fuzz::build_package(entries);
    if (!package) return 0;

    const auto parsed = kestrium::docx::read_docx(*package);
    std::string text;
    const auto written = kestrium::docx::write_docx_json(*package, [&](std::string_view chunk) { text += chunk; });
    if (parsed.ok() != written.ok()) std::abort();
    if (!parsed.ok()) {
        if (parsed.error() != written.error() || !text.empty()) std::abort();
        const auto pieces = kestrium::docx::write_docx_json(
            *package, [](std::string_view) { std::abort(); }, 1 + size % 13);
        if (pieces.ok() || pieces.error() != parsed.error()) std::abort();
        return 0;
    }
    if (text != parsed->dump(-1, ' ', false, json::error_handler_t::replace) || *written != text.size()) std::abort();
    // The part read in small pieces, cut inside tokens and characters, reads
    // the same.
    std::string in_pieces;
    const auto pieces = kestrium::docx::write_docx_json(
        *package, [&](std::string_view chunk) { in_pieces += chunk; }, 1 + size % 13);
    if (!pieces.ok() || in_pieces != text) std::abort();

    const json& out = parsed.value();
    if (out["paragraph_count"] != out["paragraphs"].size()) std::abort();
    std::set<std::string> ids;
    for (const auto& paragraph : out["paragraphs"]) {
        ids.insert(paragraph["id"].get<std::string>());
        // A label is a short non-empty string, or null.
        const auto& number = paragraph["number"];
        if (!number.is_null() && (!number.is_string() || number.get<std::string>().empty())) std::abort();
    }
    for (const auto& change : out["changed"]) {
        if (!ids.contains(change["id"].get<std::string>()) || change["before"] == change["after"]) std::abort();
    }
    for (const auto& comment : out["comments"]) {
        if (!comment["paragraph"].is_null() && !ids.contains(comment["paragraph"].get<std::string>())) std::abort();
    }
    return 0;
}
