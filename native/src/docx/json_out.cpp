/*
 * Hands out one JSON value piece by piece, either as text gathered in a buffer for a sink or as a
 * tree of json values. In the text form the flag needs_comma_ links the calls: whatever completes
 * a value sets it, and separate() spends it before the next key or value. The tree form instead
 * tracks its place with a stack of open containers and the last key given. The order of calls is
 * left to the caller: begin and end must balance, each object member needs key() first, and
 * finish() comes last.
 */
#include "docx/json_out.h"

#include <charconv>
#include <cstring>

namespace kestrium::docx {
namespace {

// Bytes a JSON string cannot hold as they are.
constexpr bool needs_escape(unsigned char c) { return c < 0x20 || c == '"' || c == '\\'; }

// Whether any of eight bytes needs escaping, in a few word operations: text
// is almost all plain, so it is passed over eight bytes at a time.
bool word_needs_escape(std::uint64_t bytes) {
    constexpr std::uint64_t ones = 0x0101010101010101ULL;
    constexpr std::uint64_t highs = 0x8080808080808080ULL;
    const auto has_zero = [&](std::uint64_t v) { return (v - ones) & ~v & highs; };
    // A byte under 0x20 borrows and gets its high bit: 0x1F - 0x20 gives 0xFF, while 0x20 gives 0.
    // Masking with ~bytes drops bytes from 0x80 up. A borrow may also mark the next byte, but only
    // when a real match caused it, so the yes or no stays exact.
    const std::uint64_t below_space = (bytes - ones * 0x20) & ~bytes & highs;
    return (below_space | has_zero(bytes ^ (ones * '"')) | has_zero(bytes ^ (ones * '\\'))) != 0;
}

void append_escaped(std::string& out, std::string_view text) {
    static constexpr char kHex[] = "0123456789abcdef";
    std::size_t plain_from = 0;
    for (std::size_t i = 0; i < text.size(); ++i) {
        while (i + 8 <= text.size()) {
            std::uint64_t bytes;
            std::memcpy(&bytes, text.data() + i, 8);
            if (word_needs_escape(bytes)) break;
            i += 8;
        }
        // The eight-byte steps can land exactly on the end, where there is no byte left to look
        // at.
        if (i == text.size()) break;
        const auto c = static_cast<unsigned char>(text[i]);
        if (!needs_escape(c)) continue;
        out.append(text.data() + plain_from, i - plain_from);
        // Plain text is copied in runs, not byte by byte: for a"b the run a goes out, then the
        // escape, and b follows with the append after the loop.
        plain_from = i + 1;
        switch (c) {
            case '"':
                out += "\\\"";
                break;
            case '\\':
                out += "\\\\";
                break;
            case '\b':
                out += "\\b";
                break;
            case '\t':
                out += "\\t";
                break;
            case '\n':
                out += "\\n";
                break;
            case '\f':
                out += "\\f";
                break;
            case '\r':
                out += "\\r";
                break;
            default:
                out += "\\u00";
                out += kHex[c >> 4];
                out += kHex[c & 0xF];
        }
    }
    out.append(text.data() + plain_from, text.size() - plain_from);
}

}  // namespace

JsonText::JsonText(Sink sink, std::size_t chunk_bytes) : sink_(std::move(sink)), chunk_bytes_(chunk_bytes) {
    buffer_.reserve(chunk_bytes_ + 1024);
}

void JsonText::separate() {
    if (needs_comma_) buffer_ += ',';
    needs_comma_ = false;
}

// Called only after a value is complete, so a chunk can be longer than chunk_bytes_. null() and
// number() leave the check to the next string or closing bracket.
void JsonText::flush_if_full() {
    if (buffer_.size() < chunk_bytes_) return;
    sink_(buffer_);
    buffer_.clear();
}

void JsonText::begin_object() {
    separate();
    buffer_ += '{';
}

void JsonText::end_object() {
    buffer_ += '}';
    needs_comma_ = true;
    flush_if_full();
}

void JsonText::begin_array() {
    separate();
    buffer_ += '[';
}

void JsonText::end_array() {
    buffer_ += ']';
    needs_comma_ = true;
    flush_if_full();
}

void JsonText::key(std::string_view name) {
    separate();
    buffer_ += '"';
    append_escaped(buffer_, name);
    // needs_comma_ stays false here, so the value follows the colon directly.
    buffer_ += "\":";
}

void JsonText::string(std::string_view text) {
    separate();
    buffer_ += '"';
    append_escaped(buffer_, text);
    buffer_ += '"';
    needs_comma_ = true;
    flush_if_full();
}

void JsonText::null() {
    separate();
    buffer_ += "null";
    needs_comma_ = true;
}

void JsonText::number(std::uint64_t value) {
    separate();
    // The largest 64-bit value has 20 digits, so the conversion cannot run out of room.
    char digits[24];
    const auto end = std::to_chars(digits, digits + sizeof digits, value).ptr;
    buffer_.append(digits, static_cast<std::size_t>(end - digits));
    needs_comma_ = true;
}

void JsonText::finish() {
    if (!buffer_.empty()) sink_(buffer_);
    buffer_.clear();
}

json* JsonTree::add(json value) {
    if (open_.empty()) {
        root_ = std::move(value);
        return &root_;
    }
    // The pointers in open_ stay valid because an array grows only while it is innermost, when
    // none of its elements is open.
    json& container = *open_.back();
    if (container.is_array()) {
        container.push_back(std::move(value));
        return &container.back();
    }
    json& slot = container[key_];
    slot = std::move(value);
    return &slot;
}

}  // namespace kestrium::docx
