/*
 * Builds small .docx packages in memory for tests. The part helpers wrap a fragment of
 * WordprocessingML in its root element, and docx_with_body zips the results under their package
 * names.
 */
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "docx/zip_package.h"

namespace kestrium::testing {

inline constexpr const char* kWordNamespace =
    "xmlns:w=\"http://schemas.openxmlformats.org/wordprocessingml/2006/main\"";

// The fragment goes in unescaped, so callers pass well-formed XML and may use the w: prefix, which
// the root declares.
inline std::string document_part(std::string_view body_xml) {
    return std::string("<?xml version=\"1.0\" encoding=\"UTF-8\" standalone=\"yes\"?>\n<w:document ") + kWordNamespace +
           "><w:body>" + std::string(body_xml) + "</w:body></w:document>";
}

inline std::string comments_part(std::string_view inner) {
    return std::string("<?xml version=\"1.0\"?><w:comments ") + kWordNamespace + ">" + std::string(inner) +
           "</w:comments>";
}

// One default covers every .xml entry; parts get no content type of their own.
inline const char* kContentTypes =
    "<?xml version=\"1.0\" encoding=\"UTF-8\" standalone=\"yes\"?>\n<Types "
    "xmlns=\"http://schemas.openxmlformats.org/package/2006/content-types\"><Default Extension=\"xml\" "
    "ContentType=\"application/xml\"/></Types>";

// A minimal .docx whose body holds body_xml, with an optional comments part
// (the inside of w:comments) and any further entries.
inline std::string docx_with_body(std::string_view body_xml, std::optional<std::string> comments_inner = std::nullopt,
                                  std::vector<docx::ZipEntry> more = {}) {
    std::vector<docx::ZipEntry> entries = {{"[Content_Types].xml", kContentTypes},
                                           {"word/document.xml", document_part(body_xml)}};
    // Only nullopt leaves the part out: an empty string still adds a comments part with nothing in
    // it.
    if (comments_inner) entries.push_back({"word/comments.xml", comments_part(*comments_inner)});
    for (auto& entry : more) entries.push_back(std::move(entry));
    return *docx::write_package(entries);
}

}  // namespace kestrium::testing
