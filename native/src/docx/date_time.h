#pragma once

#include <string_view>

namespace kestrium::docx {

// Whether text is an XML Schema dateTime, the form Word keeps in w:date:
// "2026-01-31T09:00:00Z", with optional fractions of a second and an
// optional zone ("Z", "+01:00"); the date must exist (no 31 April).
bool is_xsd_date_time(std::string_view text);

}  // namespace kestrium::docx
