#pragma once

#include <memory>
#include <optional>
#include <string>

namespace kestrium::platform {

// The operating system's store for short secrets, addressed by a service
// name and an account name.
class CredentialStore {
public:
    // locked: the store is there but the user has not opened it for us (a
    // locked keyring, or none set up yet) and declined when asked;
    // unavailable: there is no store to ask.
    enum class Status { ok, not_found, unavailable, locked, not_set_up };
    struct Read {
        Status status = Status::unavailable;
        std::string value;
    };

    virtual ~CredentialStore() = default;
    virtual Read read(const std::string& service, const std::string& account) = 0;
    virtual Status write(const std::string& service, const std::string& account, const std::string& value) = 0;
    // A missing entry is not_found, which callers treat as deleted.
    virtual Status remove(const std::string& service, const std::string& account) = 0;
};

// The desktop's Secret Service (GNOME Keyring, KWallet) on the session bus.
std::unique_ptr<CredentialStore> make_system_credential_store();

}  // namespace kestrium::platform
