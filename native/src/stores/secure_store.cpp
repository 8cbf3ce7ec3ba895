#include "stores/secure_store.h"

#include <array>
#include <string_view>

#include "foundation/utf8.h"

namespace kestrium {
namespace {

using Status = platform::CredentialStore::Status;

constexpr const char* kUnavailable = "secure storage unavailable";

// What the page tells the user differs: a keyring to unlock or to create
// when asked, or no keyring service at all.
const char* failure_text(Status status) {
    switch (status) {
        case Status::locked:
            return "secure storage locked";
        case Status::not_set_up:
            return "secure storage not set up";
        case Status::ok:
        case Status::not_found:
        case Status::unavailable:
            break;
    }
    return kUnavailable;
}

}  // namespace

// Counts a code point from U+10000 up as two units, the surrogate pair it takes in UTF-16: "a"
// followed by an emoji such as U+1F600 gives 3, though it is 5 bytes in UTF-8.
std::size_t utf16_length(const std::string& utf8_text) {
    std::size_t units = 0;
    std::size_t i = 0;
    while (i < utf8_text.size()) units += utf8::next(utf8_text, i) >= 0x10000 ? 2 : 1;
    return units;
}

bool is_reserved_key(const std::string& key) {
    static constexpr std::array<std::string_view, 7> reserved = {
        "kt.ownkey.secret",     "kt.ownkey.provider",    "kt.ownkey.do",          "kt.ownkey.server.v1",
        "kt.ownkey.pending.v1", "kt.ownkey.previous.v1", "kt.courtlistener.token"};
    for (auto name : reserved) {
        if (key == name) return true;
    }
    return false;
}

Result<std::optional<std::string>> SecureStore::read(const std::string& key) const {
    auto found = store_->read(app_id_, key);
    switch (found.status) {
        case Status::ok:
            // Entries are written as UTF-8 text; anything else was not ours.
            if (!utf8::is_valid(found.value)) return fail(kUnavailable);
            return std::optional<std::string>(std::move(found.value));
        case Status::not_found:
            return std::optional<std::string>();
        case Status::unavailable:
        case Status::locked:
        case Status::not_set_up:
            break;
    }
    return fail(failure_text(found.status));
}

Result<std::monostate> SecureStore::write(const std::string& key, const std::string& value) const {
    if (!utf8::is_valid(value) || utf16_length(value) > kMaxSecretUtf16Units) return fail(kUnavailable);
    const Status written = store_->write(app_id_, key, value);
    if (written != Status::ok) return fail(failure_text(written));
    return std::monostate{};
}

Result<std::monostate> SecureStore::remove(const std::string& key) const {
    const Status removed = store_->remove(app_id_, key);
    if (removed != Status::ok && removed != Status::not_found) return fail(failure_text(removed));
    return std::monostate{};
}

Result<json> secure_get(const std::string& key, SecureStore& store) {
    if (is_reserved_key(key)) return fail(kUnavailable);
    auto value = store.read(key);
    if (!value) return value.failure();
    // The first star opens the Result, the second the optional inside it.
    return *value ? json(**value) : json(nullptr);
}

Result<json> secure_set(const std::string& key, const std::string& value, SecureStore& store) {
    if (is_reserved_key(key)) return fail(kUnavailable);
    auto written = store.write(key, value);
    if (!written) return written.failure();
    return json(nullptr);
}

Result<json> secure_delete(const std::string& key, SecureStore& store) {
    if (is_reserved_key(key)) return fail(kUnavailable);
    auto removed = store.remove(key);
    if (!removed) return removed.failure();
    return json(nullptr);
}

}  // namespace kestrium
