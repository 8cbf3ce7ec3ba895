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

// A pull tokenizer over one XML part. It checks that every end tag closes
// the innermost open element and that tags, comments and the like are
// complete; it resolves no namespaces and reads no DTD.
//
// The part is held in memory whole, or arrives in pieces: then the tokenizer
// reads a window of it that ends where the bytes so far end, and a token cut
// by that end waits for the caller to move the unread bytes (from consumed()
// on) to the front, add more behind them and resume(). Tokens are the same
// either way; their views point into the window and last until then.
class XmlTokenizer {
public:
    explicit XmlTokenizer(std::string_view xml) : xml_(xml) {}

    // The first window of a part that arrives in pieces; last when the part
    // ends with it.
    static XmlTokenizer over_window(std::string_view window, bool last) {
        XmlTokenizer tokenizer(window);
        tokenizer.last_ = last;
        return tokenizer;
    }

    // The next token, or false at the end of the part or window, or on a
    // syntax error (then failed() is true and tokenizing cannot go on).
    bool next(Token& token);

    bool failed() const { return failed_; }
    // Elements opened and not yet closed. A part may end with some still
    // open; whether that matters is the caller's call.
    std::size_t open_elements() const { return open_.size(); }

    // Bytes of the window that tokens took; the rest waits for more.
    std::size_t consumed() const { return pos_; }
    // Goes on in a new window that begins with the bytes not consumed.
    void resume(std::string_view window, bool last) {
        xml_ = window;
        pos_ = 0;
        last_ = last;
    }

private:
    bool fail() {
        failed_ = true;
        return false;
    }
    // The window ended inside a token: a syntax error at the end of the
    // part, otherwise a wait for more.
    bool cut_short() { return last_ ? fail() : false; }
    bool read_markup(Token& token);
    bool read_tag(Token& token);
    bool read_end_tag(Token& token);
    bool read_until(Token& token, std::string_view terminator, std::size_t body_start);
    bool read_doctype(Token& token);

    // Names are a few bytes: copied and compared byte by byte, which costs
    // less than a call to memcpy or memcmp for every tag.
    void open(std::string_view name) {
        open_.push_back(names_.size());
        for (const char c : name) names_.push_back(c);
    }
    bool closes_innermost(std::string_view name) const {
        if (open_.empty() || names_.size() - open_.back() != name.size()) return false;
        const char* open = names_.data() + open_.back();
        for (std::size_t i = 0; i < name.size(); ++i) {
            if (open[i] != name[i]) return false;
        }
        return true;
    }

    std::string_view xml_;
    std::size_t pos_ = 0;
    bool last_ = true;
    bool failed_ = false;
    // The names of the open elements, copied (the window moves under them):
    // where each begins in names_, innermost last.
    std::vector<std::size_t> open_;
    std::string names_;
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
