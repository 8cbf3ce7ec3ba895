// One instance on Windows: a later start (a separate process, as a second
// double-click is) hands its files to the first and ends; once the first has
// ended, a start is the one instance again.
#include <windows.h>

#include <gtest/gtest.h>

#include <random>
#include <string>
#include <vector>

#include "platform/single_instance.h"
#include "platform/utf8_path.h"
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
