/*
 * Cuts a window of XML into tokens, one per call of next, and decodes the text and attribute
 * values they carry. Text is taken up to the next "<"; markup is sent to a reader chosen by the
 * characters after its "<". The readers move pos_ past a token only once it is whole, so each
 * starts from the token's first byte. Start tags record their name and end tags must match the
 * innermost one. Tokens hold views into the window, still undecoded; decode_text and the attribute
 * functions work on those views afterwards.
 */
#include "docx/xml_tokenizer.h"

#include <array>
#include <cstring>
#ifdef __SSE2__
#include <emmintrin.h>
#endif

#include "foundation/utf8.h"

namespace kestrium::docx {
namespace {

bool is_space(char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r'; }

// Built at compile time. Bytes from 0x80 up stay true, so non-ASCII names pass without being
// decoded.
constexpr std::array<bool, 256> make_name_chars() {
    std::array<bool, 256> table{};
    for (int c = 0; c < 256; ++c) table[c] = true;
    for (unsigned char c : {' ', '\t', '\n', '\r', '/', '>', '<', '=', '"', '\''}) table[c] = false;
    return table;
}
constexpr auto kNameChars = make_name_chars();

// The cast matters where char is signed: a byte above 0x7F would otherwise be a negative index.
bool is_name_char(char c) { return kNameChars[static_cast<unsigned char>(c)]; }

// Where an attribute value that starts at i ends: at its closing quote or at
// a "<", which may not stand in one. Sixteen bytes at a time where the
// machine allows: values are most of a Word part's tags.
std::size_t value_end(std::string_view xml, std::size_t i, char quote) {
    const std::size_t size = xml.size();
#ifdef __SSE2__
    const __m128i quotes = _mm_set1_epi8(quote);
    const __m128i opens = _mm_set1_epi8('<');
    // The bound keeps each load inside the view; the loop after this block handles the last bytes,
    // fewer than sixteen.
    for (; i + 16 <= size; i += 16) {
        const __m128i block = _mm_loadu_si128(reinterpret_cast<const __m128i*>(xml.data() + i));
        const int found = _mm_movemask_epi8(_mm_or_si128(_mm_cmpeq_epi8(block, quotes), _mm_cmpeq_epi8(block, opens)));
        // The lowest set bit is the earliest match: a mask of binary 101000 gives i + 3.
        if (found != 0) return i + static_cast<std::size_t>(__builtin_ctz(static_cast<unsigned>(found)));
    }
#endif
    while (i < size && xml[i] != quote && xml[i] != '<') ++i;
    // Equals size when neither character was found, so the caller must test for that before it
    // reads the byte at the result.
    return i;
}

// Walks the attributes of a tag body: calls visit(name, raw_value) for each
// and answers whether the body is well-formed. visit returning true stops.
template <class Visit>
bool walk_attributes(std::string_view body, Visit&& visit) {
    std::size_t i = 0;
    while (true) {
        while (i < body.size() && is_space(body[i])) ++i;
        if (i == body.size()) return true;
        const std::size_t name_start = i;
        while (i < body.size() && is_name_char(body[i])) ++i;
        if (i == name_start) return false;
        const std::string_view name = body.substr(name_start, i - name_start);
        while (i < body.size() && is_space(body[i])) ++i;
        if (i == body.size() || body[i] != '=') return false;
        ++i;
        while (i < body.size() && is_space(body[i])) ++i;
        if (i == body.size() || (body[i] != '"' && body[i] != '\'')) return false;
        const char quote = body[i++];
        const std::size_t close = body.find(quote, i);
        if (close == std::string_view::npos) return false;
        // Stopping here leaves the rest of the body unchecked, so true then means only that the
        // part up to this value was well-formed.
        if (visit(name, body.substr(i, close - i))) return true;
        i = close + 1;
        // Attributes are separated by white space.
        if (i < body.size() && !is_space(body[i])) return false;
    }
}

// Takes what stands between "&" and ";" and appends one character. Every false return comes before
// anything is appended.
bool decode_reference(std::string_view entity, std::string& out) {
    if (entity == "lt") return out += '<', true;
    if (entity == "gt") return out += '>', true;
    if (entity == "amp") return out += '&', true;
    if (entity == "quot") return out += '"', true;
    if (entity == "apos") return out += '\'', true;
    if (entity.size() < 2 || entity[0] != '#') return false;
    const bool hex = entity[1] == 'x';
    const std::string_view digits = entity.substr(hex ? 2 : 1);
    // Eight digits fit in 32 bits even in hexadecimal, so the sum below cannot wrap round before
    // the range check. "#x" alone has no digits and is refused.
    if (digits.empty() || digits.size() > 8) return false;
    char32_t code_point = 0;
    for (char c : digits) {
        int digit;
        if (c >= '0' && c <= '9') {
            digit = c - '0';
        } else if (hex && c >= 'a' && c <= 'f') {
            digit = c - 'a' + 10;
        } else if (hex && c >= 'A' && c <= 'F') {
            digit = c - 'A' + 10;
        } else {
            return false;
        }
        // For "#x41" this gives 4, then 4 * 16 + 1 = 65, the letter A.
        code_point = code_point * (hex ? 16 : 10) + static_cast<char32_t>(digit);
    }
    // Zero, values past the end of Unicode and surrogates are no XML characters, and surrogates
    // have no valid UTF-8 form.
    if (code_point == 0 || code_point > 0x10FFFF || (code_point >= 0xD800 && code_point <= 0xDFFF)) return false;
    utf8::append(out, code_point);
    return true;
}

}  // namespace

// False has several causes: an earlier failure, the end of the window, or a token that cannot be
// completed from it.
bool XmlTokenizer::next(Token& token) {
    if (failed_ || pos_ >= xml_.size()) return false;
    // Field by field: assigning a fresh Token goes through a temporary on the
    // stack, whose overlapping copies stall the store buffer on every token.
    token.kind = TokenKind::other;
    token.name = {};
    token.raw = {};
    token.body = {};
    // The caller may pass the same token again, and read_until reads this flag: left true, it
    // would give a later comment a body.
    token.cdata = false;
    if (xml_[pos_] != '<') {
        const void* found = std::memchr(xml_.data() + pos_, '<', xml_.size() - pos_);
        // Character data runs on into the next window.
        if (!found && !last_) return false;
        const std::size_t end =
            found ? static_cast<std::size_t>(static_cast<const char*>(found) - xml_.data()) : xml_.size();
        token.kind = TokenKind::text;
        token.raw = token.body = xml_.substr(pos_, end - pos_);
        pos_ = end;
        return true;
    }
    return read_markup(token);
}

bool XmlTokenizer::read_markup(Token& token) {
    // Most markup is element tags: they are told by their second byte alone.
    if (pos_ + 1 >= xml_.size() && !last_) return false;
    // A lone "<" at the end of the last window gets a zero byte here and goes to read_tag, which
    // finds no name and reports it as cut short.
    const char second = pos_ + 1 < xml_.size() ? xml_[pos_ + 1] : '\0';
    if (second != '?' && second != '!' && second != '/') return read_tag(token);
    const std::string_view rest = xml_.substr(pos_);
    if (rest.starts_with("<?")) return read_until(token, "?>", pos_ + 2);
    // The search starts after the whole opening, so its own dashes cannot serve as the terminator:
    // "<!-->" is still open.
    if (rest.starts_with("<!--")) return read_until(token, "-->", pos_ + 4);
    if (rest.starts_with("<![CDATA[")) {
        token.cdata = true;
        return read_until(token, "]]>", pos_ + 9);
    }
    // Must follow the two longer prefixes. An opening split by the window's end, such as "<!-",
    // also lands here; it holds no ">", so it ends as cut short.
    if (rest.starts_with("<!")) return read_doctype(token);
    if (rest.starts_with("</")) return read_end_tag(token);
    return read_tag(token);
}

bool XmlTokenizer::read_until(Token& token, std::string_view terminator, std::size_t body_start) {
    const std::size_t close = xml_.find(terminator, body_start);
    if (close == std::string_view::npos) return cut_short();
    token.kind = TokenKind::other;
    // Comments and processing instructions keep an empty body and are found in raw alone; CDATA
    // content is handed on without its delimiters.
    if (token.cdata) token.body = xml_.substr(body_start, close - body_start);
    const std::size_t end = close + terminator.size();
    token.raw = xml_.substr(pos_, end - pos_);
    pos_ = end;
    return true;
}

// <!DOCTYPE ...> with an optional internal subset in brackets, whose
// declarations may quote a ">".
bool XmlTokenizer::read_doctype(Token& token) {
    std::size_t i = pos_ + 2;
    // Inside the subset the depth is 1, so the ">" that ends an inner declaration is passed over;
    // after the "]" it is 0 and the next unquoted ">" ends the token.
    int brackets = 0;
    char quote = 0;
    for (; i < xml_.size(); ++i) {
        const char c = xml_[i];
        if (quote) {
            if (c == quote) quote = 0;
        } else if (c == '"' || c == '\'') {
            quote = c;
        } else if (c == '[') {
            ++brackets;
        } else if (c == ']') {
            --brackets;
        } else if (c == '>' && brackets <= 0) {
            token.kind = TokenKind::other;
            token.raw = xml_.substr(pos_, i + 1 - pos_);
            pos_ = i + 1;
            return true;
        }
    }
    return cut_short();
}

bool XmlTokenizer::read_end_tag(Token& token) {
    std::size_t i = pos_ + 2;
    const std::size_t name_start = i;
    while (i < xml_.size() && is_name_char(xml_[i])) ++i;
    const std::string_view name = xml_.substr(name_start, i - name_start);
    while (i < xml_.size() && is_space(xml_[i])) ++i;
    // Tested before the name is judged, because a name that reaches the window's end may be
    // incomplete and would fail to match.
    if (i >= xml_.size()) return cut_short();
    if (name.empty() || xml_[i] != '>') return fail();
    if (!closes_innermost(name)) return fail();
    // open_ holds the offsets in names_ where the open names start, so cutting at the last one
    // drops the innermost name. The offset has to be read before it is popped.
    names_.resize(open_.back());
    open_.pop_back();
    token.kind = TokenKind::end;
    token.name = name;
    token.raw = xml_.substr(pos_, i + 1 - pos_);
    pos_ = i + 1;
    return true;
}

// One pass over the tag: the name, then each attribute checked as it is
// passed, values skipped with memchr. Tags are most of a Word part.
bool XmlTokenizer::read_tag(Token& token) {
    const std::size_t size = xml_.size();
    std::size_t i = pos_ + 1;
    while (i < size && is_name_char(xml_[i])) ++i;
    // A name touching the window's end counts as cut, since more of it may follow.
    if (i >= size) return cut_short();
    if (i == pos_ + 1) return fail();
    const std::string_view name = xml_.substr(pos_ + 1, i - pos_ - 1);
    const std::size_t body_start = i;
    while (true) {
        // Kept to tell whether any white space was passed: an attribute that directly follows a
        // closing quote is refused, while ">" or "/" may follow directly.
        const std::size_t before_space = i;
        while (i < size && is_space(xml_[i])) ++i;
        if (i >= size) return cut_short();
        const char c = xml_[i];
        if (c == '>' || c == '/') {
            const bool empty = c == '/';
            if (empty && i + 1 >= size) return cut_short();
            if (empty && xml_[i + 1] != '>') return fail();
            token.kind = empty ? TokenKind::empty : TokenKind::start;
            token.name = name;
            // The body runs from just after the name up to the closing ">" or "/", white space
            // included, which is the form walk_attributes expects.
            token.body = xml_.substr(body_start, i - body_start);
            const std::size_t end = i + (empty ? 2 : 1);
            token.raw = xml_.substr(pos_, end - pos_);
            // An empty tag has no end tag to match, so recording its name would make the next end
            // tag fail.
            if (!empty) open(name);
            pos_ = end;
            return true;
        }
        // An attribute: white space before it, then name = "value".
        if (i == before_space) return fail();
        const std::size_t attribute_start = i;
        while (i < size && is_name_char(xml_[i])) ++i;
        if (i >= size) return cut_short();
        if (i == attribute_start) return fail();
        while (i < size && is_space(xml_[i])) ++i;
        if (i >= size) return cut_short();
        if (xml_[i] != '=') return fail();
        ++i;
        while (i < size && is_space(xml_[i])) ++i;
        if (i >= size) return cut_short();
        if (xml_[i] != '"' && xml_[i] != '\'') return fail();
        // "<" may not stand in an attribute value; it also keeps a missing
        // quote from swallowing the rest of the part.
        const char quote = xml_[i++];
        i = value_end(xml_, i, quote);
        // The scan has three outcomes: the window ran out, a "<" came first, or the quote was
        // found. The size test must come first, as the next line reads that byte.
        if (i >= size) return cut_short();
        if (xml_[i] != quote) return fail();
        ++i;
    }
}

// Appends to out all or nothing. For "x&#65;y" it copies "x", decodes "#65" to "A", resumes after
// the semicolon and copies "y".
bool decode_text(std::string_view text, std::string& out) {
    const std::size_t first = text.find('&');
    if (first == std::string_view::npos) {
        out.append(text);
        return true;
    }
    const std::size_t original_size = out.size();
    out.append(text.substr(0, first));
    std::size_t i = first;
    while (i < text.size()) {
        if (text[i] != '&') {
            const std::size_t next = text.find('&', i);
            const std::size_t end = next == std::string_view::npos ? text.size() : next;
            out.append(text.substr(i, end - i));
            i = end;
            continue;
        }
        const std::size_t semicolon = text.find(';', i + 1);
        if (semicolon == std::string_view::npos || !decode_reference(text.substr(i + 1, semicolon - i - 1), out)) {
            // Drops what this call has appended and keeps what the caller already had in out.
            out.resize(original_size);
            return false;
        }
        i = semicolon + 1;
    }
    return true;
}

std::optional<std::string_view> raw_attribute(const Token& token, std::string_view name) {
    std::optional<std::string_view> found;
    // Returning true at the first match ends the walk. Its result is ignored: in a malformed body,
    // an attribute before the bad spot is still found.
    walk_attributes(token.body, [&](std::string_view attribute, std::string_view value) {
        if (attribute != name) return false;
        found = value;
        return true;
    });
    return found;
}

// Empty both when the attribute is absent and when its value holds a bad reference; a present but
// empty value gives an empty string.
std::optional<std::string> decoded_attribute(const Token& token, std::string_view name) {
    const auto raw = raw_attribute(token, name);
    if (!raw) return std::nullopt;
    std::string decoded;
    if (!decode_text(*raw, decoded)) return std::nullopt;
    return decoded;
}

}  // namespace kestrium::docx
