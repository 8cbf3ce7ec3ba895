#pragma once

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace kestrium::docx {

enum class TokenKind {
    start,  // <w:p ...>
    end,    // </w:p>
    empty,  // <w:p .../>
    text,   // character data between tags, never trimmed or merged
    other,  // declaration, comment, processing instruction, document type, CDATA
};

// One event of an XML part. Every view points into the part itself.
struct Token {
    TokenKind kind = TokenKind::other;
    // Element name exactly as written, prefix included; empty for text and
    // other.
    std::string_view name;
    // The exact bytes from the end of the previous token to the end of this
    // one: concatenated, the raws of all tokens give the part back.
    std::string_view raw;
    // text: the character data, not yet entity-decoded. start and empty: the
    // attributes as written. CDATA: its content. Otherwise empty.
    std::string_view body;
    bool cdata = false;
};

// A pull tokenizer over one XML part held in memory. It checks that every
// end tag closes the innermost open element and that tags, comments and the
// like are complete; it resolves no namespaces and reads no DTD.
class XmlTokenizer {
public:
    explicit XmlTokenizer(std::string_view xml) : xml_(xml) {}

    // The next token, or false at the end of the part or on a syntax error
    // (then failed() is true and tokenizing cannot go on).
    bool next(Token& token);

    bool failed() const { return failed_; }
    // Elements opened and not yet closed. A part may end with some still
    // open; whether that matters is the caller's call.
    std::size_t open_elements() const { return open_.size(); }

private:
    bool fail() {
        failed_ = true;
        return false;
    }
    bool read_markup(Token& token);
    bool read_tag(Token& token);
    bool read_end_tag(Token& token);
    bool read_until(Token& token, std::string_view terminator, std::size_t body_start);
    bool read_doctype(Token& token);

    std::string_view xml_;
    std::size_t pos_ = 0;
    bool failed_ = false;
    std::vector<std::string_view> open_;
};

// Appends the text with the five predefined entities and numeric character
// references decoded. False, with out unchanged, when the text holds an
// unknown entity, a bare "&" or a reference to no character.
bool decode_text(std::string_view text, std::string& out);

// The value of an attribute of a start or empty token as written (not
// entity-decoded), or nullopt when the tag does not carry it.
std::optional<std::string_view> raw_attribute(const Token& token, std::string_view name);

// The entity-decoded value, or nullopt when absent or undecodable.
std::optional<std::string> decoded_attribute(const Token& token, std::string_view name);

}  // namespace kestrium::docx
