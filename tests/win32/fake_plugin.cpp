// A tiny plug-in that exercises the stand-in host itself: it asks what a
// plug-in asks, sends from a thread of its own, shows a pop-up menu with a
// sub-menu and a message box, and drops records. Test fixture only.
#include <windows.h>

#include <atomic>
#include <string>
#include <thread>

#include "ui/HostInterface.h"

namespace {

using namespace svx::host;

// Declared ahead so that the descriptor below can point at them.
int init();
void quit();
std::intptr_t messageProc(int message, std::intptr_t p1, std::intptr_t p2, std::intptr_t p3);

// init reads mainWindow and toLibrary reads libraryWindow from this descriptor, so both handles
// must be set before init runs.
PluginDescriptor descriptor{PLUGIN_HEADER_VERSION, "fake", init, quit, messageProc, nullptr, nullptr, nullptr};
// The sender thread, its completion flag and the root id are shared by init, quit, messageProc and
// the thread itself.
std::thread sender;
std::atomic<bool> senderDone{false};
int rootId = 0;

// SendMessageA blocks the caller until the window's thread handles the message, including when it
// is called from the sender thread.
LRESULT toLibrary(std::intptr_t w, std::intptr_t l) {
    return SendMessageA(static_cast<HWND>(descriptor.libraryWindow), LIBRARY_MESSAGE, w, l);
}

int init() {
    auto ini = reinterpret_cast<const char*>(
        SendMessageA(static_cast<HWND>(descriptor.mainWindow), MAIN_MESSAGE, 0, MAIN_SETTINGS_FILE));
    TreeItem root{0, "Fake Root", 1, 0};
    toLibrary(reinterpret_cast<std::intptr_t>(&root), LIB_ADD_TREE_ITEM);
    // The id is read back from the struct after the add, so it is filled in during the call.
    rootId = root.id;
    DatabaseQuery query{"type==0", 0, {}};
    toLibrary(reinterpret_cast<std::intptr_t>(&query), LIB_QUERY);
    // The count is read before LIB_FREE_QUERY, which comes after it.
    WritePrivateProfileStringA("SelvixShare", "trackcount", std::to_string(query.results.count).c_str(), ini);
    toLibrary(reinterpret_cast<std::intptr_t>(&query), LIB_FREE_QUERY);
    senderDone = false;
    // After 100 ms, the thread adds a child under rootId through a cross-thread send.
    sender = std::thread([] {
        Sleep(100);
        TreeItem peer{rootId, "From Thread", 1, 0};
        toLibrary(reinterpret_cast<std::intptr_t>(&peer), LIB_ADD_TREE_ITEM);
        senderDone = true;
    });
    return 0;
}

void quit() {
    // The sender may be waiting for this thread to take its message.
    while (!senderDone) {
        MSG msg;
        // PeekMessageA delivers any pending sent message, which lets the sender's blocked call
        // return; the wait then sleeps up to 10 ms for the next one.
        PeekMessageA(&msg, nullptr, 0, 0, PM_NOREMOVE);
        MsgWaitForMultipleObjects(0, nullptr, FALSE, 10, QS_SENDMESSAGE);
    }
    if (sender.joinable()) sender.join();
}

std::intptr_t messageProc(int message, std::intptr_t p1, std::intptr_t, std::intptr_t p3) {
    // Only the root item is handled; any other id gets 0.
    if (p1 != rootId) return 0;
    if (message == PM_TREE_CLICK) {
        HMENU sub = CreatePopupMenu();
        AppendMenuA(sub, MF_STRING, 10, "&A");
        AppendMenuA(sub, MF_STRING, 11, "&B");
        HMENU menu = CreatePopupMenu();
        AppendMenuA(menu, MF_STRING, 1, "&One");
        AppendMenuA(menu, MF_SEPARATOR, 0, nullptr);
        AppendMenuA(menu, MF_POPUP, reinterpret_cast<UINT_PTR>(sub), "&Sub");
        POINT at;
        GetCursorPos(&at);
        // TPM_RETURNCMD makes the call return the chosen id, or 0 on dismissal, and TPM_NONOTIFY
        // suppresses WM_COMMAND.
        int chosen = TrackPopupMenu(menu, TPM_RETURNCMD | TPM_NONOTIFY | TPM_RIGHTBUTTON, at.x, at.y, 0,
                                    reinterpret_cast<HWND>(p3), nullptr);
        // Destroying the menu also destroys the attached sub-menu.
        DestroyMenu(menu);
        if (chosen) toLibrary(chosen, LIB_SELECT_TREE_ITEM);
        return 1;
    }
    if (message == PM_TREE_DROP) {
        MessageBoxA(reinterpret_cast<HWND>(p3), "line one\nline two", "Fake Box", MB_OK);
        return 1;
    }
    if (message == PM_TREE_DRAG_DROP) {
        char file1[] = "C:\\a.mp3", title1[] = "A", file2[] = "C:\\b.mp3";
        HostItemRecord records[2] = {{file1, title1, nullptr, nullptr, nullptr, nullptr, 2001, 2, 30, nullptr},
                                     {file2, nullptr, nullptr, nullptr, nullptr, nullptr, 0, 0, 0, nullptr}};
        HostItemList list{records, 2, 2};
        DropRequest drop{ITEM_RECORD_LIST, &list, 0, 7, 8, 0};
        toLibrary(reinterpret_cast<std::intptr_t>(&drop), LIB_DROP_ITEMS);
        // Scribbled over at once: the host must have copied what it keeps.
        file1[0] = title1[0] = 'X';
        // What the library call left in drop.result is returned.
        return drop.result;
    }
    return 0;
}

}  // namespace

extern "C" __declspec(dllexport) PluginDescriptor* winampGetMediaLibraryPlugin() { return &descriptor; }
