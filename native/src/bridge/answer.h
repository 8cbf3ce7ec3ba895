#pragma once

#include <optional>
#include <string>
#include <utility>

#include "foundation/json.h"
#include "foundation/result.h"

namespace kestrium {

// JSON text a command wrote itself: one value in the compact form json::dump
// gives, valid UTF-8. A large result written straight into it reaches the
// page as it stands, without a tree built only to be dumped again.
struct RawJson {
    std::string text;
};

// What a command answers with: a json value or raw JSON text.
class Answer {
public:
    Answer(json value) : value_(std::move(value)) {}
    Answer(RawJson raw) : raw_(std::move(raw.text)) {}

    bool is_raw() const { return raw_.has_value(); }
    const std::string& raw() const { return *raw_; }
    const json& value() const { return value_; }

    // The value as a tree, the raw text parsed: for those that read into a
    // reply rather than pass it on.
    json tree() const { return raw_ ? json::parse(*raw_) : value_; }

private:
    json value_;
    std::optional<std::string> raw_;
};

template <class T>
Result<Answer> to_answer(Result<T> outcome) {
    if (!outcome) return outcome.failure();
    return Answer(std::move(outcome).value());
}

}  // namespace kestrium
