#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

#include "foundation/json.h"

namespace kestrium::docx {

// Two ways to hand out one JSON value made by the same calls: as text in the
// compact form json::dump gives, written straight to a sink in pieces, or as
// a json tree. A result written once through a template over either stays
// the same whichever way it leaves.

// JSON text, buffered and passed to the sink whenever the buffer fills and
// at finish(). Strings must be valid UTF-8; they are escaped as json::dump
// escapes them (quotation mark, backslash and C0 controls).
class JsonText {
public:
    using Sink = std::function<void(std::string_view)>;
    explicit JsonText(Sink sink, std::size_t chunk_bytes = 64 * 1024);

    void begin_object();
    void end_object();
    void begin_array();
    void end_array();
    void key(std::string_view name);
    void string(std::string_view text);
    void null();
    void number(std::uint64_t value);
    // Passes on what is still buffered; the text is complete after this.
    void finish();

private:
    void separate();
    void flush_if_full();

    Sink sink_;
    std::size_t chunk_bytes_;
    std::string buffer_;
    bool needs_comma_ = false;
};

// The same calls building a json tree.
class JsonTree {
public:
    JsonTree() = default;
    void begin_object() { open(json::object()); }
    void end_object() { open_.pop_back(); }
    void begin_array() { open(json::array()); }
    void end_array() { open_.pop_back(); }
    void key(std::string_view name) { key_.assign(name); }
    void string(std::string_view text) { add(json(std::string(text))); }
    void null() { add(json(nullptr)); }
    void number(std::uint64_t value) { add(json(value)); }
    void finish() {}
    json take() { return std::move(root_); }

private:
    json* add(json value);
    void open(json container) { open_.push_back(add(std::move(container))); }

    json root_;
    std::vector<json*> open_;  // innermost last; only the innermost changes
    std::string key_;
};

}  // namespace kestrium::docx
