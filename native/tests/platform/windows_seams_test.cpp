// The Windows files of the credential store and the known folders, against
// the real Windows API (run under Wine in CI): what they store is what the
// rest of Windows reads.
#include <windows.h>
// After windows.h, which they need.
#include <aclapi.h>
#include <sddl.h>
#include <wincred.h>

#include <gtest/gtest.h>

#include <atomic>
#include <cstring>
#include <filesystem>
#include <random>
#include <string>
#include <vector>

#include "platform/credentials.h"
#include "platform/files.h"
#include "platform/files_windows.h"
#include "platform/known_folders.h"
#include "platform/text_recognizer.h"
#include "platform/utf8_path.h"

namespace kestrium::platform {
namespace {

namespace fs = std::filesystem;
using Status = CredentialStore::Status;

std::string unique_service() {
    std::random_device random;
    return "app.kestrium.test" + std::to_string(random());
}

TEST(CredentialManager, WritesReadsReplacesAndRemoves) {
    const auto store = make_system_credential_store();
    const std::string service = unique_service();
    const std::vector<std::string> values = {"kt_session_abc", "", "пароль 合同 ✓", std::string(1280, 'x')};
    for (const auto& value : values) {
        ASSERT_EQ(store->write(service, "session", value), Status::ok) << value.size();
        const auto read = store->read(service, "session");
        EXPECT_EQ(read.status, Status::ok);
        EXPECT_EQ(read.value, value);
    }
    EXPECT_EQ(store->remove(service, "session"), Status::ok);
    EXPECT_EQ(store->read(service, "session").status, Status::not_found);
    EXPECT_EQ(store->remove(service, "session"), Status::not_found);
}

// The entry as other Windows programs see it: a generic credential named
// "key.service", the key as its user, the value as UTF-16LE.
TEST(CredentialManager, StoresTheEntryInItsWindowsForm) {
    const auto store = make_system_credential_store();
    const std::string service = unique_service();
    ASSERT_EQ(store->write(service, "own_key", "sk-ü"), Status::ok);
    const std::wstring target = L"own_key." + fs::path(service).wstring();
    PCREDENTIALW credential = nullptr;
    ASSERT_TRUE(CredReadW(target.c_str(), CRED_TYPE_GENERIC, 0, &credential));
    EXPECT_EQ(std::wstring(credential->UserName), L"own_key");
    EXPECT_EQ(credential->Persist, static_cast<DWORD>(CRED_PERSIST_ENTERPRISE));
    const std::wstring expected = L"sk-\u00fc";
    ASSERT_EQ(credential->CredentialBlobSize, expected.size() * 2);
    EXPECT_EQ(std::memcmp(credential->CredentialBlob, expected.data(), expected.size() * 2), 0);
    CredFree(credential);
    EXPECT_EQ(store->remove(service, "own_key"), Status::ok);
}

// Windows refuses a secret beyond 2,560 bytes (Wine does not, so the store
// checks it itself); text that is no UTF-8 has no UTF-16 form.
TEST(CredentialManager, RefusesWhatWindowsCannotHold) {
    const auto store = make_system_credential_store();
    const std::string service = unique_service();
    EXPECT_EQ(store->write(service, "big", std::string(1281, 'x')), Status::unavailable);
    EXPECT_EQ(store->write(service, "bad", "\xff\xfe"), Status::unavailable);
    EXPECT_EQ(store->read(service, "big").status, Status::not_found);
}

// The limit is in UTF-16 bytes, not characters or UTF-8 bytes: 1,280 units
// fit (640 emoji, each a surrogate pair, or 1,280 letters of three UTF-8
// bytes each), one more unit does not. Keys in any script name their entry.
TEST(CredentialManager, TheLimitCountsUtf16BytesAndKeysMayBeAnyText) {
    const auto store = make_system_credential_store();
    const std::string service = unique_service();
    std::string emoji, han;
    for (int i = 0; i < 640; ++i) emoji += "\U0001F600";
    for (int i = 0; i < 1280; ++i) han += "\u5408";
    const std::vector<std::pair<std::string, Status>> cases = {
        {emoji, Status::ok}, {emoji + "x", Status::unavailable},    {emoji + "\U0001F600", Status::unavailable},
        {han, Status::ok},   {han + "\u00e9", Status::unavailable}, {std::string(1279, 'x') + "\u00e9", Status::ok},
    };
    for (const auto& [value, expected] : cases) {
        const std::string key = "Schlüssel 合同 🔑";
        ASSERT_EQ(store->write(service, key, "before"), Status::ok);
        EXPECT_EQ(store->write(service, key, value), expected) << value.size();
        const auto read = store->read(service, key);
        ASSERT_EQ(read.status, Status::ok);
        // A refused value leaves the one before it.
        EXPECT_EQ(read.value, expected == Status::ok ? value : "before") << value.size();
        EXPECT_EQ(store->remove(service, key), Status::ok);
    }
    // Windows takes "Key" and "key" for one entry's name: the later write
    // holds it, and the other key neither reads nor removes it.
    ASSERT_EQ(store->write(service, "Key", "upper"), Status::ok);
    ASSERT_EQ(store->write(service, "key", "lower"), Status::ok);
    EXPECT_EQ(store->read(service, "Key").status, Status::not_found);
    EXPECT_EQ(store->remove(service, "Key"), Status::not_found);
    EXPECT_EQ(store->read(service, "key").value, "lower");
    EXPECT_EQ(store->remove(service, "key"), Status::ok);
}

TEST(KnownFolders, DataAndCacheAreBelowLocalAppData) {
    const wchar_t* local = _wgetenv(L"LOCALAPPDATA");
    ASSERT_TRUE(local);
    const fs::path data = user_data_dir("app.kestrium.desktop");
    EXPECT_EQ(data, fs::path(local) / "app.kestrium.desktop");
    EXPECT_EQ(user_cache_dir("app.kestrium.desktop"), data / "Cache");
    EXPECT_TRUE(data.is_absolute());
    const fs::path temp = temp_dir();
    EXPECT_TRUE(temp.is_absolute());
    EXPECT_TRUE(fs::is_directory(temp));
}

// The descriptor private files and folders are created with. Wine applies
// its own defaults instead (the system, the user and, on folders, everyone
// reading), so that it reaches the disk only Windows can show
// (docs/windows.md); what is checked here is what is asked of it.
TEST(FilesWindows, PrivateFilesAndFoldersAskForTheUserAlone) {
    const std::wstring sddl = owner_only_sddl();
    ASSERT_FALSE(sddl.empty());
    PSECURITY_DESCRIPTOR descriptor = nullptr;
    ASSERT_TRUE(
        ConvertStringSecurityDescriptorToSecurityDescriptorW(sddl.c_str(), SDDL_REVISION_1, &descriptor, nullptr));
    SECURITY_DESCRIPTOR_CONTROL control = 0;
    DWORD revision = 0;
    ASSERT_TRUE(GetSecurityDescriptorControl(descriptor, &control, &revision));
    EXPECT_TRUE(control & SE_DACL_PROTECTED);
    BOOL present = FALSE, defaulted = FALSE;
    PACL dacl = nullptr;
    ASSERT_TRUE(GetSecurityDescriptorDacl(descriptor, &present, &dacl, &defaulted));
    ASSERT_TRUE(present && dacl);
    ASSERT_EQ(dacl->AceCount, 1);
    ACCESS_ALLOWED_ACE* ace = nullptr;
    ASSERT_TRUE(GetAce(dacl, 0, reinterpret_cast<void**>(&ace)));
    EXPECT_EQ(ace->Header.AceType, ACCESS_ALLOWED_ACE_TYPE);
    EXPECT_EQ(ace->Mask, static_cast<DWORD>(FILE_ALL_ACCESS));
    // The SID of the user running this.
    HANDLE token = nullptr;
    ASSERT_TRUE(OpenProcessToken(GetCurrentProcess(), TOKEN_QUERY, &token));
    char buffer[256];
    DWORD size = 0;
    ASSERT_TRUE(GetTokenInformation(token, TokenUser, buffer, sizeof buffer, &size));
    CloseHandle(token);
    EXPECT_TRUE(EqualSid(reinterpret_cast<PSID>(&ace->SidStart), reinterpret_cast<TOKEN_USER*>(buffer)->User.Sid));
    LocalFree(descriptor);
    // And the calls that apply it succeed.
    std::random_device random;
    const fs::path folder = temp_dir() / ("kestrium-acl-" + std::to_string(random())) / "data";
    EXPECT_TRUE(create_folder(folder, true));
    EXPECT_TRUE(write_file_atomically(folder / "matters.bin", "secret", true));
    std::error_code ignored;
    fs::remove_all(folder.parent_path(), ignored);
}

// Not cross-built yet: every page is answered unavailable, never with an
// empty reading, and the user is told it is not on Windows yet.
TEST(TextRecognizerWindows, SaysItIsNotOnWindowsYet) {
    const auto recognizer = make_system_text_recognizer();
    const std::atomic<bool> stop{false};
    for (const std::string_view image : {std::string_view("\x89PNG\r\n\x1a\n"), std::string_view("")}) {
        const auto read = recognizer->recognize({.bytes = image}, stop);
        EXPECT_EQ(read.status, TextRecognizer::Status::unavailable);
        EXPECT_TRUE(read.lines.empty());
    }
    EXPECT_STREQ(missing_recognizer_text(),
                 "Reading text from photographed pages is not on Windows yet. Open the document itself, or paste its "
                 "text.");
}

}  // namespace
}  // namespace kestrium::platform
