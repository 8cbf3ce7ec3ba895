#pragma once

#include <string>
#include <string_view>

namespace kestrium::docx {

// Text for an XML element or attribute: " & ' < > become entities, nothing
// else is replaced (line feeds and tabs stay). Characters XML 1.0 forbids
// (C0 controls but tab, line feed and carriage return; U+FFFE, U+FFFF) are
// dropped, as Word refuses a package that holds them; ill-formed UTF-8
// becomes U+FFFD.
std::string xml_escape(std::string_view text);

// The text without the characters XML 1.0 forbids, ill-formed UTF-8 made
// U+FFFD; what xml_escape writes, before escaping.
std::string xml_allowed(std::string_view text);

}  // namespace kestrium::docx
