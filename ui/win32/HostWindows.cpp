#include "HostWindows.h"

#include <atomic>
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

void runWhileAnsweringMessages(void (*work)(void*), void* context) {
    std::atomic<bool> done{false};
    std::thread helper([&] {
        work(context);
        done = true;
    });
    while (!done.load()) {
        // Peeking delivers the messages sent from other threads; posted
        // ones stay queued for the player's own loop.
        MSG msg;
        PeekMessageA(&msg, nullptr, 0, 0, PM_NOREMOVE);
        MsgWaitForMultipleObjects(0, nullptr, FALSE, 10, QS_SENDMESSAGE);
    }
    helper.join();
}

}  // namespace svx::win32
