#pragma once
// Sending the player's numbered messages, from any thread. Sends are
// synchronous: records passed by pointer live on the sender's stack, so a
// send may not give up before the window has answered. Where the window
// thread waits for one of our threads, it answers meanwhile
// (runWhileAnsweringMessages), so such a send cannot hang.
#include <windows.h>

#include <functional>
#include <string>

#include "ui/HostInterface.h"

namespace svx::win32 {

// The result of the message; 0 for no window.
LRESULT sendToWindow(HWND window, UINT message, WPARAM wparam, LPARAM lparam);

class HostWindows {
public:
    explicit HostWindows(const host::PluginDescriptor& descriptor) : descriptor_(descriptor) {}

    HWND main() const { return static_cast<HWND>(descriptor_.mainWindow); }
    HWND library() const { return static_cast<HWND>(descriptor_.libraryWindow); }
    HINSTANCE instance() const { return static_cast<HINSTANCE>(descriptor_.instance); }

    // A copy of the player's INI file path ("" when it gives none).
    std::string settingsFilePath() const;
    // 0x1400 to the library window with the request number as lparam.
    LRESULT request(std::intptr_t request, WPARAM wparam) const;
    LRESULT request(std::intptr_t request, const void* record) const {
        return this->request(request, reinterpret_cast<WPARAM>(record));
    }

private:
    const host::PluginDescriptor& descriptor_;
};

// Runs `work` on a helper thread while this thread answers the messages
// other threads send to its windows; returns when `work` has ended, or
// false after `limitMs` (the helper is then left to finish on its own and
// `work` must own what it uses). An exception of `work` is logged. Used
// where the window thread must wait for threads that talk to its windows.
bool runWhileAnsweringMessages(std::function<void()> work, DWORD limitMs = INFINITE);

}  // namespace svx::win32
