// The common dialogs as a user meets them: a task thread asks, the dialog
// appears on the window's thread (this test's main thread, running the main
// queue), and a "user" thread finds it and presses a button. Needs a display
// (scripts/with-wine runs Xvfb).
#include <windows.h>

#include <gtest/gtest.h>

#include <atomic>
#include <future>
#include <optional>
#include <thread>

#include "bridge/main_queue.h"
#include "platform/dialogs.h"
#include "platform/known_folders.h"

namespace kestrium::platform {
namespace {

namespace fs = std::filesystem;

struct Found {
    DWORD process = GetCurrentProcessId();
    HWND dialog = nullptr;
};

BOOL CALLBACK find_dialog(HWND window, LPARAM lparam) {
    auto* found = reinterpret_cast<Found*>(lparam);
    DWORD process = 0;
    GetWindowThreadProcessId(window, &process);
    wchar_t name[64] = {};
    GetClassNameW(window, name, 64);
    if (process == found->process && IsWindowVisible(window) && std::wstring(name) == L"#32770") {
        found->dialog = window;
        return FALSE;
    }
    return TRUE;
}

// The dialog's title once it shows, after which the button is pressed.
std::wstring press_when_shown(WPARAM button) {
    for (int i = 0; i < 600; ++i) {
        Found found;
        EnumWindows(&find_dialog, reinterpret_cast<LPARAM>(&found));
        if (found.dialog) {
            wchar_t title[128] = {};
            GetWindowTextW(found.dialog, title, 128);
            PostMessageW(found.dialog, WM_COMMAND, button, 0);
            // A dialog that stays open would hold the test for ever: it is
            // cancelled, and the test told.
            for (int j = 0; j < 100 && IsWindow(found.dialog); ++j)
                std::this_thread::sleep_for(std::chrono::milliseconds(50));
            if (IsWindow(found.dialog)) {
                PostMessageW(found.dialog, WM_COMMAND, IDCANCEL, 0);
                return std::wstring(title) + L" (stayed open)";
            }
            return title;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
    }
    return L"(no dialog)";
}

// Runs `ask` on a task thread while this thread serves the main queue, as the
// window's thread does, until the task has its answer.
template <class Ask>
std::optional<fs::path> ask_from_a_task(Ask ask) {
    MainQueue queue;
    const DWORD main_thread = GetCurrentThreadId();
    MSG message;
    PeekMessageW(&message, nullptr, 0, 0, PM_NOREMOVE);  // this thread's queue exists
    queue.set_waker([main_thread] { PostThreadMessageW(main_thread, WM_APP, 0, 0); });
    auto dialogs = make_system_dialogs(queue);
    std::atomic<bool> done{false};
    std::optional<fs::path> answer;
    std::thread task([&] {
        answer = ask(*dialogs);
        done = true;
        PostThreadMessageW(main_thread, WM_APP, 0, 0);
    });
    while (!done && GetMessageW(&message, nullptr, 0, 0) > 0) {
        if (message.message == WM_APP && message.hwnd == nullptr) queue.drain();
        DispatchMessageW(&message);
    }
    task.join();
    return answer;
}

TEST(DialogsWindows, CancelIsNoAnswer) {
    std::wstring title;
    std::thread user([&] { title = press_when_shown(IDCANCEL); });
    const auto chosen = ask_from_a_task([](Dialogs& dialogs) {
        return dialogs.save_file("Redline.docx", {{"Word Document (.docx)", {"*.docx", "*.DOCX"}}});
    });
    user.join();
    EXPECT_EQ(title, L"Save");
    EXPECT_FALSE(chosen);

    std::thread folder_user([&] { title = press_when_shown(IDCANCEL); });
    EXPECT_FALSE(ask_from_a_task([](Dialogs& dialogs) { return dialogs.pick_folder(); }));
    folder_user.join();
    EXPECT_EQ(title, L"Choose a project folder");
}

TEST(DialogsWindows, SaveAnswersWithTheSuggestedNameInTheFolderShown) {
    std::wstring title;
    std::thread user([&] { title = press_when_shown(IDOK); });
    const auto chosen = ask_from_a_task([](Dialogs& dialogs) {
        return dialogs.save_file("Redline 2026-01-31 kestrium-test.docx",
                                 {{"Word Document (.docx)", {"*.docx", "*.DOCX"}}});
    });
    user.join();
    ASSERT_TRUE(chosen);
    EXPECT_TRUE(chosen->is_absolute());
    EXPECT_EQ(chosen->filename(), "Redline 2026-01-31 kestrium-test.docx");
}

// Choosing a folder with OK is not shown here: Wine's folder picker keeps
// its dialog open when OK is pressed with no folder selected in it (Windows
// takes the folder shown). docs/windows.md lists it with what only Windows
// can prove.

}  // namespace
}  // namespace kestrium::platform
