#pragma once
// Looking inside modal loops. A pop-up menu or a message box runs its own
// message loop on the host thread, so the test cannot act until it ends;
// a timer still fires inside that loop, and its callback can read the menu
// or box and end it.
//
// Threads: host thread only.
#include <windows.h>

#include <chrono>
#include <functional>
#include <optional>
#include <string>
#include <vector>

namespace svx::wintest {

// Runs `step` every 30 ms on this thread, inside modal loops too, until it
// returns true; stops on destruction. Several may run at once.
class TimerProbe {
public:
    TimerProbe(HWND timerWindow, std::function<bool()> step);
    ~TimerProbe();
    TimerProbe(const TimerProbe&) = delete;
    TimerProbe& operator=(const TimerProbe&) = delete;
    bool done() const { return done_; }

private:
    static void CALLBACK tick(HWND, UINT, UINT_PTR, DWORD);
    HWND window_;
    std::function<bool()> step_;
    UINT_PTR id_;
    bool done_ = false;
    bool inStep_ = false;
};

struct MenuEntry {
    unsigned id = 0;
    std::string text;
    bool separator = false;
    std::vector<MenuEntry> submenu;
};

// Reads a menu and its sub-menus.
std::vector<MenuEntry> readMenu(HMENU menu);

// Watches for the next pop-up menu of this thread. When it opens, records
// its items, then cancels it, or chooses the item with command `choose`
// with the keyboard, as a user would.
class MenuProbe {
public:
    MenuProbe(HWND timerWindow, std::optional<unsigned> choose = std::nullopt);
    bool seen() const { return seen_; }
    const std::vector<MenuEntry>& items() const { return items_; }
    // Non-empty when `choose` was not found in the menu.
    const std::string& problem() const { return problem_; }

private:
    bool step();
    std::optional<unsigned> choose_;
    bool seen_ = false;
    std::vector<MenuEntry> items_;
    std::string problem_;
    TimerProbe timer_;
};

// Watches for a dialog box of this thread captioned `caption` (a message
// box is one); records its static texts, then ends it with `command`.
class DialogProbe {
public:
    DialogProbe(HWND timerWindow, std::string caption, int command = IDOK);
    bool seen() const { return seen_; }
    const std::vector<std::string>& texts() const { return texts_; }

private:
    bool step();
    std::string caption_;
    int command_;
    bool seen_ = false;
    std::vector<std::string> texts_;
    TimerProbe timer_;
};

// The visible top-level windows of this thread with the given class ("#32770": dialogs).
std::vector<HWND> threadWindows(const char* className);
// The texts of a window's "Static" children, in order.
std::vector<std::string> staticTexts(HWND window);
std::string windowText(HWND window);

}  // namespace svx::wintest
