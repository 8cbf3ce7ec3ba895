// One instance on Windows: a later start (a separate process, as a second
// double-click is) hands its files to the first and ends; once the first has
// ended, a start is the one instance again.
#include <windows.h>
// After windows.h, which they need.
#include <aclapi.h>
#include <sddl.h>

#include <gtest/gtest.h>

#include <random>
#include <string>
#include <vector>

#include "platform/single_instance.h"
#include "platform/utf8_path.h"
#include "platform/windows_com.h"
#include "platform/windows_text.h"

namespace kestrium::platform {
namespace {

namespace fs = std::filesystem;

std::string unique_id() {
    std::random_device random;
    return "app.kestrium.test" + std::to_string(random());
}

struct Started {
    HANDLE process = nullptr;
    HANDLE output = nullptr;  // the read end of its stdout
};

// The probe with these arguments, its stdout on a pipe.
Started start_probe(const std::string& app_id, const std::vector<std::wstring>& files) {
    SECURITY_ATTRIBUTES inherit{sizeof inherit, nullptr, TRUE};
    HANDLE read_end = nullptr, write_end = nullptr;
    CreatePipe(&read_end, &write_end, &inherit, 0);
    SetHandleInformation(read_end, HANDLE_FLAG_INHERIT, 0);
    std::wstring command = L"\"" + fs::path(KESTRIUM_INSTANCE_PROBE).wstring() + L"\" " + *widen(app_id);
    for (const auto& file : files) command += L" \"" + file + L"\"";
    STARTUPINFOW startup{};
    startup.cb = sizeof startup;
    startup.dwFlags = STARTF_USESTDHANDLES;
    startup.hStdOutput = write_end;
    startup.hStdError = GetStdHandle(STD_ERROR_HANDLE);
    PROCESS_INFORMATION process{};
    const BOOL started =
        CreateProcessW(nullptr, command.data(), nullptr, nullptr, TRUE, 0, nullptr, nullptr, &startup, &process);
    CloseHandle(write_end);
    if (!started) {
        CloseHandle(read_end);
        return {};
    }
    CloseHandle(process.hThread);
    return {process.hProcess, read_end};
}

// Runs this thread's messages (where handovers arrive) until the probe ends.
std::string finish(Started started) {
    for (int i = 0; i < 2000; ++i) {
        MSG message;
        while (PeekMessageW(&message, nullptr, 0, 0, PM_REMOVE)) DispatchMessageW(&message);
        if (WaitForSingleObject(started.process, 10) == WAIT_OBJECT_0) break;
    }
    MSG message;
    while (PeekMessageW(&message, nullptr, 0, 0, PM_REMOVE)) DispatchMessageW(&message);
    std::string output(256, '\0');
    DWORD got = 0;
    ReadFile(started.output, output.data(), static_cast<DWORD>(output.size()), &got, nullptr);
    output.resize(got);
    CloseHandle(started.output);
    CloseHandle(started.process);
    while (!output.empty() && (output.back() == '\n' || output.back() == '\r')) output.pop_back();
    return output;
}

TEST(SingleInstanceWindows, ALaterStartHandsItsFilesToTheFirstAndEnds) {
    const std::string app_id = unique_id();
    std::vector<std::vector<fs::path>> handed;
    const DWORD thread = GetCurrentThreadId();
    DWORD delivered_on = 0;
    auto first = claim_instance(app_id, {}, [&](std::vector<fs::path> files) {
        delivered_on = GetCurrentThreadId();
        handed.push_back(std::move(files));
    });
    ASSERT_EQ(first.role, InstanceRole::first);
    ASSERT_TRUE(first.claim);

    const fs::path contract = path_from_utf8("C:\\Matters\\合同 draft.docx");
    EXPECT_EQ(finish(start_probe(app_id, {contract.wstring(), L"relative.docx", L"\\\\server\\share\\a.docx"})),
              "handed over");
    EXPECT_EQ(finish(start_probe(app_id, {})), "handed over");
    ASSERT_EQ(handed.size(), 2u);
    // Only the local absolute path travelled, whole.
    ASSERT_EQ(handed[0].size(), 1u);
    EXPECT_EQ(handed[0][0], contract);
    EXPECT_TRUE(handed[1].empty());
    EXPECT_EQ(delivered_on, thread);
}

// As many names as a command line holds, past the pipe's 64 KB buffer
// (UTF-8 takes three bytes for each of these characters).
TEST(SingleInstanceWindows, ManyLongNamesTravelWhole) {
    const std::string app_id = unique_id();
    std::vector<fs::path> received;
    auto first = claim_instance(app_id, {}, [&](std::vector<fs::path> files) { received = std::move(files); });
    ASSERT_TRUE(first.claim);
    std::vector<std::wstring> files;
    for (int i = 0; i < 145; ++i)
        files.push_back(L"C:\\M\\" + std::to_wstring(i) + std::wstring(150, L'\u5408') + L".docx");
    EXPECT_EQ(finish(start_probe(app_id, files)), "handed over");
    ASSERT_EQ(received.size(), files.size());
    EXPECT_EQ(received.back(), fs::path(files.back()));
}

// The pipe as a later start finds it: named by the user and the session.
std::wstring pipe_of(const std::string& app_id) {
    DWORD session = 0;
    ProcessIdToSessionId(GetCurrentProcessId(), &session);
    return L"\\\\.\\pipe\\" + *widen(app_id) + L"." + user_sid_text() + L"." + std::to_wstring(session);
}

// Nobody but the user may open the pipe: its DACL is protected and has one
// entry, the user's (by default everyone may open a pipe to read).
TEST(SingleInstanceWindows, OnlyTheUserMayOpenThePipe) {
    const std::string app_id = unique_id();
    auto first = claim_instance(app_id, {}, [](std::vector<fs::path>) {});
    ASSERT_TRUE(first.claim);
    HANDLE pipe = INVALID_HANDLE_VALUE;
    for (int i = 0; i < 200 && pipe == INVALID_HANDLE_VALUE; ++i) {
        pipe = CreateFileW(pipe_of(app_id).c_str(), GENERIC_READ | GENERIC_WRITE | READ_CONTROL, 0, nullptr,
                           OPEN_EXISTING, 0, nullptr);
        if (pipe == INVALID_HANDLE_VALUE) Sleep(10);
    }
    ASSERT_NE(pipe, INVALID_HANDLE_VALUE);
    PSECURITY_DESCRIPTOR descriptor = nullptr;
    PACL dacl = nullptr;
    ASSERT_EQ(GetSecurityInfo(pipe, SE_KERNEL_OBJECT, DACL_SECURITY_INFORMATION, nullptr, nullptr, &dacl, nullptr,
                              &descriptor),
              static_cast<DWORD>(ERROR_SUCCESS));
    CloseHandle(pipe);
    ASSERT_TRUE(dacl);
    ASSERT_EQ(dacl->AceCount, 1);
    void* ace = nullptr;
    ASSERT_TRUE(GetAce(dacl, 0, &ace));
    auto* allowed = static_cast<ACCESS_ALLOWED_ACE*>(ace);
    EXPECT_EQ(allowed->Header.AceType, ACCESS_ALLOWED_ACE_TYPE);
    LPWSTR sid = nullptr;
    ASSERT_TRUE(ConvertSidToStringSidW(reinterpret_cast<PSID>(&allowed->SidStart), &sid));
    EXPECT_EQ(std::wstring(sid), user_sid_text());
    LocalFree(sid);
    LocalFree(descriptor);
}

// A message longer than any command line is no start of ours: it is dropped
// whole, not cut to a last line that names another file, and the pipe goes
// on serving.
TEST(SingleInstanceWindows, AMessagePastTheBoundIsDroppedWhole) {
    const std::string app_id = unique_id();
    std::vector<std::vector<fs::path>> handed;
    auto first = claim_instance(app_id, {}, [&](std::vector<fs::path> files) { handed.push_back(std::move(files)); });
    ASSERT_TRUE(first.claim);
    std::string message;
    for (int i = 0; message.size() < 100'000; ++i)
        message += "C:\\M\\" + std::to_string(i) + std::string(80, 'x') + ".docx\n";
    char reply = 0;
    DWORD got = 0;
    CallNamedPipeW(pipe_of(app_id).c_str(), message.data(), static_cast<DWORD>(message.size()), &reply, 1, &got, 10000);
    EXPECT_EQ(finish(start_probe(app_id, {L"C:\\M\\after.docx"})), "handed over");
    ASSERT_EQ(handed.size(), 1u);
    EXPECT_EQ(handed[0], std::vector<fs::path>{fs::path(L"C:\\M\\after.docx")});
}

TEST(SingleInstanceWindows, AStartAfterTheFirstEndedIsTheOneInstance) {
    const std::string app_id = unique_id();
    {
        auto first = claim_instance(app_id, [] {});
        ASSERT_TRUE(first.claim);
    }
    EXPECT_EQ(finish(start_probe(app_id, {})), "first");
    auto again = claim_instance(app_id, [] {});
    EXPECT_EQ(again.role, InstanceRole::first);
    EXPECT_TRUE(again.claim);
}

}  // namespace
}  // namespace kestrium::platform
