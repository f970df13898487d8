#include "ModalProbe.h"

#include <cstring>
#include <map>

namespace svx::wintest {

namespace {

constexpr UINT MN_GETHMENU_MESSAGE = 0x01E1;  // asks a menu window for its menu

// Running probes by timer id; host thread only.
std::map<UINT_PTR, TimerProbe*> probes;
UINT_PTR nextTimerId = 0x5300;

void postKey(HWND window, WPARAM key, int times = 1) {
    for (int i = 0; i < times; ++i) {
        PostMessageA(window, WM_KEYDOWN, key, 1);
        PostMessageA(window, WM_KEYUP, key, 0xC0000001);
    }
}

// The keyboard path to the item with `id`: for each level, how many
// selectable items (separators skipped) come before it, deepest last.
bool pathTo(const std::vector<MenuEntry>& items, unsigned id, std::vector<int>& path) {
    int selectable = 0;
    for (const MenuEntry& e : items) {
        if (e.separator) continue;
        path.push_back(selectable++);
        if (e.submenu.empty() && e.id == id) return true;
        if (!e.submenu.empty() && pathTo(e.submenu, id, path)) return true;
        path.pop_back();
    }
    return false;
}

}  // namespace

TimerProbe::TimerProbe(HWND timerWindow, std::function<bool()> step)
    : window_(timerWindow), step_(std::move(step)), id_(nextTimerId++) {
    probes[id_] = this;
    SetTimer(window_, id_, 30, tick);
}

TimerProbe::~TimerProbe() {
    KillTimer(window_, id_);
    probes.erase(id_);
}

void CALLBACK TimerProbe::tick(HWND, UINT, UINT_PTR id, DWORD) {
    auto it = probes.find(id);
    if (it == probes.end()) return;
    TimerProbe* probe = it->second;
    // A step may itself run a modal loop in which the timer fires again.
    if (probe->done_ || probe->inStep_) return;
    probe->inStep_ = true;
    probe->done_ = probe->step_();
    probe->inStep_ = false;
    if (probe->done_) KillTimer(probe->window_, probe->id_);
}

std::vector<MenuEntry> readMenu(HMENU menu) {
    std::vector<MenuEntry> items;
    int count = GetMenuItemCount(menu);
    for (int i = 0; i < count; ++i) {
        char text[256] = {};
        MENUITEMINFOA info{};
        info.cbSize = sizeof(info);
        info.fMask = MIIM_ID | MIIM_FTYPE | MIIM_SUBMENU | MIIM_STRING;
        info.dwTypeData = text;
        info.cch = sizeof(text) - 1;
        if (!GetMenuItemInfoA(menu, i, TRUE, &info)) continue;
        MenuEntry entry;
        entry.id = info.wID;
        entry.separator = (info.fType & MFT_SEPARATOR) != 0;
        if (!entry.separator) entry.text = text;
        if (info.hSubMenu) entry.submenu = readMenu(info.hSubMenu);
        items.push_back(std::move(entry));
    }
    return items;
}

MenuProbe::MenuProbe(HWND timerWindow, std::optional<unsigned> choose)
    : choose_(choose), timer_(timerWindow, [this] { return step(); }) {}

bool MenuProbe::step() {
    std::vector<HWND> menus = threadWindows("#32768");
    if (menus.empty()) return false;
    HWND menuWindow = menus.front();
    auto menu = reinterpret_cast<HMENU>(SendMessageA(menuWindow, MN_GETHMENU_MESSAGE, 0, 0));
    if (!menu) return false;
    seen_ = true;
    items_ = readMenu(menu);
    std::vector<int> path;
    if (!choose_ || !pathTo(items_, *choose_, path)) {
        if (choose_) problem_ = "no item with command " + std::to_string(*choose_);
        EndMenu();
        return true;
    }
    // Nothing is selected when a pop-up opens: the first Down selects the
    // first item; Right opens a sub-menu with its first item selected.
    for (std::size_t level = 0; level < path.size(); ++level) {
        if (level > 0) postKey(menuWindow, VK_RIGHT);
        postKey(menuWindow, VK_DOWN, path[level] + (level == 0 ? 1 : 0));
    }
    PostMessageA(menuWindow, WM_CHAR, '\r', 1);
    return true;
}

DialogProbe::DialogProbe(HWND timerWindow, std::string caption, int command)
    : caption_(std::move(caption)), command_(command), timer_(timerWindow, [this] { return step(); }) {}

bool DialogProbe::step() {
    for (HWND dialog : threadWindows("#32770")) {
        if (windowText(dialog) != caption_) continue;
        seen_ = true;
        texts_ = staticTexts(dialog);
        PostMessageA(dialog, WM_COMMAND, MAKEWPARAM(command_, BN_CLICKED), 0);
        return true;
    }
    return false;
}

namespace {

struct WindowSearch {
    const char* className;
    std::vector<HWND> found;
};

BOOL CALLBACK collectWindow(HWND window, LPARAM param) {
    auto* s = reinterpret_cast<WindowSearch*>(param);
    char name[64] = {};
    GetClassNameA(window, name, sizeof(name));
    if (std::strcmp(name, s->className) == 0 && IsWindowVisible(window)) s->found.push_back(window);
    return TRUE;
}

BOOL CALLBACK collectStaticText(HWND child, LPARAM param) {
    char name[64] = {};
    GetClassNameA(child, name, sizeof(name));
    if (_stricmp(name, "Static") == 0) reinterpret_cast<std::vector<std::string>*>(param)->push_back(windowText(child));
    return TRUE;
}

}  // namespace

std::vector<HWND> threadWindows(const char* className) {
    WindowSearch search{className, {}};
    EnumThreadWindows(GetCurrentThreadId(), collectWindow, reinterpret_cast<LPARAM>(&search));
    return search.found;
}

std::string windowText(HWND window) {
    char text[1024] = {};
    GetWindowTextA(window, text, sizeof(text));
    return text;
}

std::vector<std::string> staticTexts(HWND window) {
    std::vector<std::string> texts;
    EnumChildWindows(window, collectStaticText, reinterpret_cast<LPARAM>(&texts));
    return texts;
}

}  // namespace svx::wintest
