// Windows Credential Manager: one generic credential per entry, its target
// "account.service", its user name the account, its secret the value as
// UTF-16LE without a terminator, kept for the user's profile (enterprise
// persistence, so it roams with it).
#include <windows.h>
// After windows.h, which it needs.
#include <wincred.h>

#include <cstring>

#include "platform/credentials.h"
#include "platform/windows_text.h"

namespace kestrium::platform {
namespace {

// Windows takes up to five times CRED_MAX_CREDENTIAL_BLOB_SIZE (which
// mingw-w64 still gives as 512) in a generic credential's secret.
constexpr std::size_t kMaxSecretBytes = 5 * 512;

std::optional<std::wstring> target_of(const std::string& service, const std::string& account) {
    return widen(account + "." + service);
}

// Windows compares target names without regard to case, so "Key" finds the
// entry "key" wrote; the user name holds the key exactly, and an entry is
// the key's only when it matches.
bool belongs_to(const CREDENTIALW& credential, const std::wstring& user) {
    return credential.UserName && user == credential.UserName;
}

class CredentialManagerStore final : public CredentialStore {
public:
    Read read(const std::string& service, const std::string& account) override {
        Read result;
        const auto target = target_of(service, account);
        const auto user = widen(account);
        if (!target || !user) return result;
        PCREDENTIALW credential = nullptr;
        if (!CredReadW(target->c_str(), CRED_TYPE_GENERIC, 0, &credential)) {
            if (GetLastError() == ERROR_NOT_FOUND) result.status = Status::not_found;
            return result;
        }
        if (!belongs_to(*credential, *user)) {
            CredFree(credential);
            result.status = Status::not_found;
            return result;
        }
        const DWORD size = credential->CredentialBlobSize;
        if (size % 2 == 0) {
            std::wstring wide(size / 2, L'\0');
            if (size) std::memcpy(wide.data(), credential->CredentialBlob, size);
            result.value = narrow(wide);
            result.status = Status::ok;
        }
        CredFree(credential);
        return result;
    }

    Status write(const std::string& service, const std::string& account, const std::string& value) override {
        const auto target = target_of(service, account);
        const auto user = widen(account);
        const auto secret = widen(value);
        if (!target || !user || !secret) return Status::unavailable;
        const std::size_t bytes = secret->size() * sizeof(wchar_t);
        if (bytes > kMaxSecretBytes) return Status::unavailable;
        CREDENTIALW credential{};
        credential.Type = CRED_TYPE_GENERIC;
        credential.TargetName = const_cast<wchar_t*>(target->c_str());
        credential.UserName = const_cast<wchar_t*>(user->c_str());
        credential.CredentialBlobSize = static_cast<DWORD>(bytes);
        credential.CredentialBlob = reinterpret_cast<BYTE*>(const_cast<wchar_t*>(secret->data()));
        credential.Persist = CRED_PERSIST_ENTERPRISE;
        return CredWriteW(&credential, 0) ? Status::ok : Status::unavailable;
    }

    Status remove(const std::string& service, const std::string& account) override {
        const auto target = target_of(service, account);
        const auto user = widen(account);
        if (!target || !user) return Status::unavailable;
        PCREDENTIALW credential = nullptr;
        if (!CredReadW(target->c_str(), CRED_TYPE_GENERIC, 0, &credential))
            return GetLastError() == ERROR_NOT_FOUND ? Status::not_found : Status::unavailable;
        const bool ours = belongs_to(*credential, *user);
        CredFree(credential);
        if (!ours) return Status::not_found;
        if (CredDeleteW(target->c_str(), CRED_TYPE_GENERIC, 0)) return Status::ok;
        return GetLastError() == ERROR_NOT_FOUND ? Status::not_found : Status::unavailable;
    }
};

}  // namespace

std::unique_ptr<CredentialStore> make_system_credential_store() { return std::make_unique<CredentialManagerStore>(); }

}  // namespace kestrium::platform
