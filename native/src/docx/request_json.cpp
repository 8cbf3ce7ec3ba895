/*
 * Decodes JSON requests through a set of read overloads chosen by the type of the output, so a
 * structure is read field by field and an array item by item. The first mismatch makes the whole
 * chain return false, and the public functions turn that into nullopt, dropping whatever was
 * filled so far.
 */
#include "docx/request_json.h"

namespace kestrium::docx {
namespace {

bool read(const json& value, std::string& out) {
    if (!value.is_string()) return false;
    out = value.get_ref<const std::string&>();
    return true;
}

bool read(const json& value, std::optional<std::string>& out) {
    if (value.is_null()) {
        out.reset();
        return true;
    }
    std::string text;
    if (!read(value, text)) return false;
    out = std::move(text);
    return true;
}

// Declared before the array template because argument-dependent lookup does not search the unnamed
// namespace; without this line the template could not find the overload for EditIn.
bool read(const json& value, EditIn& out);

template <class T>
bool read(const json& value, std::vector<T>& out) {
    if (!value.is_array()) return false;
    out.clear();
    out.reserve(value.size());
    for (const auto& item : value) {
        T decoded{};
        if (!read(item, decoded)) return false;
        out.push_back(std::move(decoded));
    }
    return true;
}

template <class T>
bool read_field(const json& object, const char* key, T& out) {
    auto it = object.find(key);
    return it != object.end() && read(*it, out);
}

bool read(const json& value, EditIn& out) {
    if (!value.is_object() || !read_field(value, "id", out.id) || !read_field(value, "text", out.text)) return false;
    auto comment = value.find("comment");
    // Reset first, so an absent comment gives the same result as null.
    out.comment.reset();
    return comment == value.end() || read(*comment, out.comment);
}

}  // namespace

std::optional<EditIn> edit_from_json(const json& value) {
    EditIn edit;
    if (!read(value, edit)) return std::nullopt;
    return edit;
}

std::optional<std::vector<EditIn>> edits_from_json(const json& value) {
    std::vector<EditIn> edits;
    if (!read(value, edits)) return std::nullopt;
    return edits;
}

std::optional<RedlineRequest> redline_request_from_json(const json& value) {
    RedlineRequest request;
    // Unlike an edit's comment, the comments array must be present, though it may be empty. The
    // lengths of the three arrays are not compared here.
    if (!value.is_object() || !read_field(value, "original", request.original) ||
        !read_field(value, "revised", request.revised) || !read_field(value, "comments", request.comments) ||
        !read_field(value, "date", request.date)) {
        return std::nullopt;
    }
    return request;
}

}  // namespace kestrium::docx
