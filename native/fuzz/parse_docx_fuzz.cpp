// Any bytes as a .docx: a result or one message, never a crash.
#include <cstdint>
#include <string_view>

#include "docx/reader.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const auto parsed = kestrium::docx::read_docx(std::string_view(reinterpret_cast<const char*>(data), size));
    if (parsed.ok()) (void)parsed->dump(-1, ' ', false, kestrium::json::error_handler_t::replace);
    return 0;
}
