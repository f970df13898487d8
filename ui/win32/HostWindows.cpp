#include "HostWindows.h"

#include "Boundary.h"

#include <atomic>
#include <memory>
#include <thread>

namespace svx::win32 {

LRESULT sendToWindow(HWND window, UINT message, WPARAM wparam, LPARAM lparam) {
    if (!window) return 0;
    return SendMessageA(window, message, wparam, lparam);
}

std::string HostWindows::settingsFilePath() const {
    auto path = reinterpret_cast<const char*>(
        sendToWindow(main(), host::MAIN_MESSAGE, 0, static_cast<LPARAM>(host::MAIN_SETTINGS_FILE)));
    return path ? path : "";
}

LRESULT HostWindows::request(std::intptr_t request, WPARAM wparam) const {
    return sendToWindow(library(), host::LIBRARY_MESSAGE, wparam, static_cast<LPARAM>(request));
}

bool runWhileAnsweringMessages(std::function<void()> work, DWORD limitMs) {
    // Shared with the helper, which may outlive this call after the limit.
    auto done = std::make_shared<std::atomic<bool>>(false);
    std::thread helper([work = std::move(work), done] {
        guardedVoid(GuardedOperation::THREAD, work, reportNothing);
        *done = true;
    });
    const ULONGLONG start = GetTickCount64();
    while (!done->load()) {
        if (limitMs != INFINITE && GetTickCount64() - start >= limitMs) {
            helper.detach();
            return false;
        }
        // Peeking delivers the messages sent from other threads; posted
        // ones stay queued for the player's own loop.
        MSG msg;
        PeekMessageA(&msg, nullptr, 0, 0, PM_NOREMOVE);
        MsgWaitForMultipleObjects(0, nullptr, FALSE, 10, QS_SENDMESSAGE);
    }
    helper.join();
    return true;
}

}  // namespace svx::win32
