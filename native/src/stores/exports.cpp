#include "stores/exports.h"

#include <algorithm>
#include <filesystem>

#include "foundation/base64.h"
#include "foundation/utf8.h"
#include "platform/file_url.h"
#include "platform/files.h"

namespace kestrium {
namespace {

bool keeps(char32_t c) {
    switch (c) {
        case U' ':
        case U'.':
        case U'-':
        case U'_':
        case U'(':
        case U')':
        case U'\u2014':
            return true;
        default:
            break;
    }
    return utf8::is_letter_or_number(c);
}

// The saved file a URL names, if write_export answered with exactly that URL
// in this run.
Result<std::filesystem::path> saved_file(const std::string& url, SavedExports& saved) {
    const auto path = path_from_file_url(url);
    if (!path) return fail("could not find the file");
    // The result is empty when the set could not be reached and false when the URL is not in it;
    // both are refused.
    const auto known = saved.urls.with([&url](const std::set<std::string>& urls) { return urls.contains(url); });
    if (!known || !*known) return fail("Kestrium opens only files it saved since it started.");
    return *path;
}

bool ends_with_ignoring_case(const std::string& text, std::string_view ending) {
    if (text.size() < ending.size()) return false;
    const auto lower = [](char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c; };
    return std::equal(ending.begin(), ending.end(), text.end() - static_cast<std::ptrdiff_t>(ending.size()),
                      [&](char a, char b) { return lower(a) == lower(b); });
}

}  // namespace

std::string clean_export_name(const std::string& name) {
    // Text from the page is valid UTF-8; anything else is cleaned as U+FFFD.
    const std::string text = utf8::replace_invalid(name);
    std::string cleaned;
    std::size_t i = 0;
    while (i < text.size()) {
        const std::size_t start = i;
        const char32_t c = utf8::next(text, i);
        if (keeps(c)) {
            // next has moved i past the whole character, so a multi-byte letter is copied with all
            // its bytes. "a/b:c.pdf" becomes "a-b-c.pdf".
            cleaned.append(text, start, i - start);
        } else {
            cleaned += '-';
        }
    }
    const std::string trimmed(utf8::trim_white_space(cleaned));
    return trimmed.empty() ? "Kestrium answer" : trimmed;
}

std::vector<platform::FileFilter> export_filters(const std::string& name) {
    if (ends_with_ignoring_case(name, ".docx")) return {{"Word Document (.docx)", {"*.docx", "*.DOCX"}}};
    if (ends_with_ignoring_case(name, ".pdf")) return {{"PDF Document (.pdf)", {"*.pdf", "*.PDF"}}};
    if (ends_with_ignoring_case(name, ".ics")) return {{"Calendar Event (.ics)", {"*.ics", "*.ICS"}}};
    return {};
}

Result<json> write_export(const std::string& name, const std::string& bytes_b64, platform::Dialogs& dialogs,
                          SavedExports& saved) {
    const auto bytes = base64::decode(bytes_b64);
    if (!bytes) return fail("could not prepare the file");
    const std::string suggested = clean_export_name(name);
    const auto chosen = dialogs.save_file(suggested, export_filters(suggested));
    if (!chosen) return fail("cancelled");
    if (!chosen->is_absolute()) return fail("could not prepare the file");
    switch (platform::replace_file(*chosen, *bytes, false)) {
        case platform::FileWrite::ok:
            break;
        case platform::FileWrite::held_by_another_program:
            return fail(platform::kFileHeldElsewhere);
        case platform::FileWrite::failed:
            return fail("could not save the file");
    }
    const auto url = file_url_from_path(*chosen);
    if (!url) return fail("could not prepare the file");
    saved.urls.with([&url](std::set<std::string>& urls) { urls.insert(*url); });
    return json(*url);
}

Result<json> open_export(const std::string& url, platform::Opener& opener, SavedExports& saved) {
    const auto path = saved_file(url, saved);
    if (!path) return path.failure();
    std::error_code error;
    // With an error code, exists answers false instead of throwing, and the file is then revealed
    // rather than opened.
    const bool exists = std::filesystem::exists(*path, error);
    if (!exists || !opener.open_path(*path)) opener.reveal(*path);
    return json(nullptr);
}

Result<json> reveal_export(const std::string& url, platform::Opener& opener, SavedExports& saved) {
    const auto path = saved_file(url, saved);
    if (!path) return path.failure();
    opener.reveal(*path);
    return json(nullptr);
}

}  // namespace kestrium
