#pragma once

#include <string>

#include "core/json.h"
#include "core/result.h"

namespace kestrium {

// Reads the .docx whose bytes arrive as standard Base64.
Result<json> parse_docx(const std::string& bytes_b64);

}  // namespace kestrium
