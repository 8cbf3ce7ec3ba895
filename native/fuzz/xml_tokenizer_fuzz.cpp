// Any input: the tokenizer ends, and the raw slices of the tokens it gave
// are exactly the input up to where it stopped.
#include <cstdint>
#include <cstdlib>
#include <string>

#include "docx/xml_tokenizer.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::string_view xml(reinterpret_cast<const char*>(data), size);
    kestrium::docx::XmlTokenizer tokens(xml);
    kestrium::docx::Token token;
    std::size_t covered = 0;
    std::string decoded;
    while (tokens.next(token)) {
        if (token.raw.data() != xml.data() + covered) std::abort();
        covered += token.raw.size();
        if (token.kind == kestrium::docx::TokenKind::text) {
            decoded.clear();
            kestrium::docx::decode_text(token.body, decoded);
        } else if (token.kind == kestrium::docx::TokenKind::start || token.kind == kestrium::docx::TokenKind::empty) {
            (void)kestrium::docx::decoded_attribute(token, "w:val");
        }
    }
    if (!tokens.failed() && covered != xml.size()) std::abort();
    return 0;
}
