// One instance per user session on Windows: the first start owns a named
// mutex in the session's own namespace ("Local\") and listens on a named pipe
// of the user's; a later start finds the mutex taken, sends its files down
// the pipe (one UTF-8 path a line; Windows names cannot hold a line break),
// waits for the first to say it heard them, and ends.
#include <windows.h>
// After windows.h, which it needs.
#include <sddl.h>

#include <atomic>
#include <cstdio>
#include <thread>

#include "platform/single_instance.h"
#include "platform/utf8_path.h"
#include "platform/windows_com.h"
#include "platform/windows_text.h"

namespace kestrium::platform {
namespace {

constexpr UINT kFilesArrived = WM_APP + 1;
constexpr DWORD kHandoverTimeoutMs = 10000;
constexpr int kAttempts = 20;
constexpr std::size_t kMaxMessage = 3 * 32 * 1024;

using OnLaterStart = std::function<void(std::vector<std::filesystem::path>)>;

// Whether the process at the pipe's other end runs as this user. Another
// user could create the pipe's name before our first start does; a later
// start must not send it the names of the files it opens.
bool served_by_this_user(HANDLE pipe) {
    ULONG server = 0;
    if (!GetNamedPipeServerProcessId(pipe, &server)) return false;
    HANDLE process = OpenProcess(PROCESS_QUERY_LIMITED_INFORMATION, FALSE, server);
    if (!process) return false;
    HANDLE token = nullptr;
    const bool opened = OpenProcessToken(process, TOKEN_QUERY, &token);
    CloseHandle(process);
    if (!opened) return false;
    const std::wstring sid = sid_text_of(token);
    CloseHandle(token);
    return !sid.empty() && sid == user_sid_text();
}

// Pipe names are machine-wide: the user's SID and session keep two users
// (or two sessions of one) apart.
std::wstring pipe_name(const std::wstring& app_id) {
    DWORD session = 0;
    ProcessIdToSessionId(GetCurrentProcessId(), &session);
    const std::wstring sid = user_sid_text();
    return L"\\\\.\\pipe\\" + app_id + L"." + (sid.empty() ? L"user" : sid) + L"." + std::to_wstring(session);
}

std::string message_of(const std::vector<std::filesystem::path>& files) {
    std::string message;
    for (const auto& file : files) {
        if (!file.is_absolute()) continue;
        message += utf8_from_path(file);
        message += '\n';
    }
    return message;
}

// Only local absolute paths travel; a line that is not one is dropped.
std::vector<std::filesystem::path> files_of(std::string_view message) {
    std::vector<std::filesystem::path> files;
    while (!message.empty()) {
        const std::size_t end = message.find('\n');
        const std::string_view line = message.substr(0, end);
        message.remove_prefix(end == std::string_view::npos ? message.size() : end + 1);
        if (!widen(line)) continue;
        std::filesystem::path path = path_from_utf8(line);
        if (path.is_absolute() && path.has_root_name() && !path.root_name().wstring().starts_with(L"\\\\"))
            files.push_back(std::move(path));
    }
    return files;
}

class PipeClaim final : public InstanceClaim {
public:
    PipeClaim(HANDLE mutex, std::wstring pipe, OnLaterStart on_later_start)
        : mutex_(mutex), pipe_(std::move(pipe)), on_later_start_(std::move(on_later_start)) {
        // A window of no size that only receives messages, on the thread
        // that claimed: what arrives on the pipe is handed over there.
        WNDCLASSW window_class{};
        window_class.lpfnWndProc = &PipeClaim::window_procedure;
        window_class.hInstance = GetModuleHandleW(nullptr);
        window_class.lpszClassName = L"KestriumInstance";
        RegisterClassW(&window_class);
        window_ = CreateWindowExW(0, L"KestriumInstance", L"", 0, 0, 0, 0, 0, HWND_MESSAGE, nullptr,
                                  window_class.hInstance, nullptr);
        SetWindowLongPtrW(window_, GWLP_USERDATA, reinterpret_cast<LONG_PTR>(this));
        listener_ = std::thread([this] { listen(); });
    }

    ~PipeClaim() override {
        stopping_ = true;
        // A connection of our own ends the wait in ConnectNamedPipe.
        HANDLE wake = CreateFileW(pipe_.c_str(), GENERIC_READ | GENERIC_WRITE, 0, nullptr, OPEN_EXISTING, 0, nullptr);
        if (wake != INVALID_HANDLE_VALUE) CloseHandle(wake);
        listener_.join();
        DestroyWindow(window_);
        CloseHandle(mutex_);
    }

    PipeClaim(const PipeClaim&) = delete;
    PipeClaim& operator=(const PipeClaim&) = delete;

private:
    static LRESULT CALLBACK window_procedure(HWND window, UINT message, WPARAM wparam, LPARAM lparam) {
        if (message == kFilesArrived) {
            auto* claim = reinterpret_cast<PipeClaim*>(GetWindowLongPtrW(window, GWLP_USERDATA));
            std::unique_ptr<std::vector<std::filesystem::path>> files(
                reinterpret_cast<std::vector<std::filesystem::path>*>(lparam));
            if (claim && claim->on_later_start_) claim->on_later_start_(std::move(*files));
            return 0;
        }
        return DefWindowProcW(window, message, wparam, lparam);
    }

    void listen() {
        // Only the user may connect: a pipe's default DACL lets everyone
        // (the anonymous logon too) open it for reading, and another user
        // of the machine could then hold its one listening end.
        const std::wstring sid = user_sid_text();
        const SecurityDescriptor owner_only(sid.empty() ? std::wstring() : L"D:P(A;;GA;;;" + sid + L")");
        if (!owner_only.get()) return;
        SECURITY_ATTRIBUTES attributes{sizeof attributes, owner_only.get(), FALSE};
        bool first = true;
        while (!stopping_) {
            // Only this machine's programs may connect; the first instance of
            // the name is ours, so nobody can have squatted it.
            HANDLE pipe =
                CreateNamedPipeW(pipe_.c_str(), PIPE_ACCESS_DUPLEX | (first ? FILE_FLAG_FIRST_PIPE_INSTANCE : 0),
                                 PIPE_TYPE_MESSAGE | PIPE_READMODE_MESSAGE | PIPE_WAIT | PIPE_REJECT_REMOTE_CLIENTS,
                                 PIPE_UNLIMITED_INSTANCES, 4096, 64 * 1024, 0, &attributes);
            if (pipe == INVALID_HANDLE_VALUE) return;
            first = false;
            const bool connected = ConnectNamedPipe(pipe, nullptr) || GetLastError() == ERROR_PIPE_CONNECTED;
            if (connected && !stopping_) serve(pipe);
            DisconnectNamedPipe(pipe);
            CloseHandle(pipe);
        }
    }

    void serve(HANDLE pipe) {
        // A message larger than the pipe's buffer comes in parts
        // (ERROR_MORE_DATA): a command line holds up to 32,767 UTF-16 units,
        // three UTF-8 bytes each at most.
        // Anything longer is no start of ours, and is dropped whole: cut
        // short, its last line would name another file.
        std::string message;
        while (true) {
            char buffer[16 * 1024];
            DWORD got = 0;
            const bool whole = ReadFile(pipe, buffer, sizeof buffer, &got, nullptr);
            if (!whole && GetLastError() != ERROR_MORE_DATA) return;
            if (message.size() + got > kMaxMessage) return;
            message.append(buffer, got);
            if (whole) break;
        }
        auto files = std::make_unique<std::vector<std::filesystem::path>>(files_of(message));
        if (PostMessageW(window_, kFilesArrived, 0, reinterpret_cast<LPARAM>(files.get()))) files.release();
        DWORD written = 0;
        WriteFile(pipe, "1", 1, &written, nullptr);
        FlushFileBuffers(pipe);
    }

    HANDLE mutex_;
    std::wstring pipe_;
    OnLaterStart on_later_start_;
    HWND window_ = nullptr;
    std::atomic<bool> stopping_{false};
    std::thread listener_;
};

enum class Handover { done, nobody_there, not_ours };

Handover hand_over(const std::wstring& pipe, const std::vector<std::filesystem::path>& files) {
    std::string message = message_of(files);
    // CallNamedPipeW, in steps: the server is checked before anything is
    // sent.
    HANDLE connection = INVALID_HANDLE_VALUE;
    DWORD error = ERROR_SUCCESS;
    while (true) {
        connection = CreateFileW(pipe.c_str(), GENERIC_READ | GENERIC_WRITE, 0, nullptr, OPEN_EXISTING, 0, nullptr);
        if (connection != INVALID_HANDLE_VALUE) break;
        error = GetLastError();
        if (error != ERROR_PIPE_BUSY || !WaitNamedPipeW(pipe.c_str(), kHandoverTimeoutMs)) break;
    }
    if (connection == INVALID_HANDLE_VALUE) {
        if (error == ERROR_FILE_NOT_FOUND) return Handover::nobody_there;
        std::fprintf(stderr, "Kestrium is already running but did not answer (error %lu)\n", error);
        return Handover::done;
    }
    if (!served_by_this_user(connection)) {
        CloseHandle(connection);
        std::fprintf(stderr, "Kestrium's handover pipe belongs to another user; starting on its own\n");
        return Handover::not_ours;
    }
    DWORD mode = PIPE_READMODE_MESSAGE;
    char reply = 0;
    DWORD got = 0;
    const bool answered =
        SetNamedPipeHandleState(connection, &mode, nullptr, nullptr) &&
        TransactNamedPipe(connection, message.data(), static_cast<DWORD>(message.size()), &reply, 1, &got, nullptr);
    error = GetLastError();
    CloseHandle(connection);
    if (answered) return Handover::done;
    // Still there but not answering as asked: this start ends all the same
    // (a second window is never the answer), and says why.
    std::fprintf(stderr, "Kestrium is already running but did not answer (error %lu)\n", error);
    return Handover::done;
}

}  // namespace

Instance claim_instance(const std::string& app_id, std::function<void()> on_later_start) {
    return claim_instance(app_id, {}, [on_later_start = std::move(on_later_start)](std::vector<std::filesystem::path>) {
        if (on_later_start) on_later_start();
    });
}

Instance claim_instance(const std::string& app_id, const std::vector<std::filesystem::path>& files,
                        std::function<void(std::vector<std::filesystem::path>)> on_later_start) {
    const auto wide_id = widen(app_id);
    if (!wide_id) return {InstanceRole::first, nullptr};
    const std::wstring mutex_name = L"Local\\" + *wide_id + L".instance";
    const std::wstring pipe = pipe_name(*wide_id);
    for (int attempt = 0; attempt < kAttempts; ++attempt) {
        HANDLE mutex = CreateMutexW(nullptr, FALSE, mutex_name.c_str());
        if (!mutex) break;
        if (GetLastError() != ERROR_ALREADY_EXISTS) {
            return {InstanceRole::first, std::make_unique<PipeClaim>(mutex, pipe, std::move(on_later_start))};
        }
        CloseHandle(mutex);
        const Handover handover = hand_over(pipe, files);
        if (handover == Handover::done) return {InstanceRole::handed_over, nullptr};
        if (handover == Handover::not_ours) break;
        // The first is starting (no pipe yet) or ending (the mutex not yet
        // free): look again shortly.
        Sleep(50);
    }
    return {InstanceRole::first, nullptr};
}

}  // namespace kestrium::platform
