#include "docx/docx_commands.h"

#include "core/base64.h"
#include "docx/reader.h"
#include "docx/zip_package.h"

namespace kestrium {

Result<json> parse_docx(const std::string& bytes_b64) {
    // The size is known from the text alone: a file over the limit is refused
    // without decoding it.
    const auto size = base64::decoded_size(bytes_b64);
    if (!size) return fail("could not read that file");
    if (*size > docx::kMaxPackageBytes) return fail("That file is larger than 25 MB.");
    const auto bytes = base64::decode(bytes_b64);
    return docx::read_docx(*bytes);
}

}  // namespace kestrium
