#pragma once

#include <memory>
#include <optional>
#include <string>
#include <variant>

#include "foundation/json.h"
#include "foundation/result.h"
#include "platform/credentials.h"

namespace kestrium {

// Short secrets in the operating system's credential store, one entry per
// key under the application identifier. The host's own modules use it
// directly; the page reaches it through the secure_* commands, which keep
// the host's reserved keys out of its reach.
class SecureStore {
public:
    SecureStore(std::unique_ptr<platform::CredentialStore> store, std::string app_id)
        : store_(std::move(store)), app_id_(std::move(app_id)) {}

    // nullopt when nothing is stored under key.
    Result<std::optional<std::string>> read(const std::string& key) const;
    Result<std::monostate> write(const std::string& key, const std::string& value) const;
    // Deleting a key that holds nothing succeeds.
    Result<std::monostate> remove(const std::string& key) const;

private:
    std::unique_ptr<platform::CredentialStore> store_;
    std::string app_id_;
};

// The credential store's limit for one secret, in UTF-16 code units; the
// same on every platform so a value saved here can be saved everywhere.
inline constexpr std::size_t kMaxSecretUtf16Units = 1280;

std::size_t utf16_length(const std::string& utf8_text);

// Keys the host keeps for itself: the own AI key, its provider, a legacy key
// and the CourtListener token.
bool is_reserved_key(const std::string& key);

Result<json> secure_get(const std::string& key, SecureStore& store);
Result<json> secure_set(const std::string& key, const std::string& value, SecureStore& store);
Result<json> secure_delete(const std::string& key, SecureStore& store);

}  // namespace kestrium
