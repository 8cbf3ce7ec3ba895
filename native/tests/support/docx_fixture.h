#pragma once

#include <optional>
#include <string>
#include <string_view>

#include "docx/zip_package.h"

namespace kestrium::testing {

inline constexpr const char* kWordNamespace =
    "xmlns:w=\"http://schemas.openxmlformats.org/wordprocessingml/2006/main\"";

// A minimal .docx whose body holds body_xml, with an optional comments part
// (given whole, or as the inside of w:comments).
inline std::string docx_with_body(std::string_view body_xml, std::optional<std::string> comments_inner = std::nullopt) {
    std::vector<docx::ZipEntry> entries = {
        {"[Content_Types].xml",
         "<?xml version=\"1.0\" encoding=\"UTF-8\"?><Types "
         "xmlns=\"http://schemas.openxmlformats.org/package/2006/content-types\"/>"},
        {"word/document.xml", std::string("<?xml version=\"1.0\" encoding=\"UTF-8\" standalone=\"yes\"?>\n<w:document ") +
                                  kWordNamespace + "><w:body>" + std::string(body_xml) + "</w:body></w:document>"},
    };
    if (comments_inner) {
        entries.push_back({"word/comments.xml", std::string("<?xml version=\"1.0\"?><w:comments ") + kWordNamespace +
                                                    ">" + *comments_inner + "</w:comments>"});
    }
    return *docx::write_package(entries);
}

}  // namespace kestrium::testing
