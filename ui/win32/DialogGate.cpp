#include "DialogGate.h"

#include <algorithm>
#include <mutex>
#include <vector>

#include "Boundary.h"
#include "FailureNotice.h"

namespace svx::win32 {

namespace {

// Asks a dialog on another thread to end; handled before its own procedure.
constexpr UINT GATE_CLOSE_MESSAGE = WM_APP + 0x5E1;

std::mutex gateMutex;
bool closed = false;             // guarded by gateMutex
std::vector<HWND> openDialogs;   // guarded by gateMutex

// Registers a dialog as it initialises; false when quit has begun.
bool admit(HWND dialog) {
    std::lock_guard lock(gateMutex);
    if (closed) return false;
    openDialogs.push_back(dialog);
    return true;
}

void leave(HWND dialog) {
    std::lock_guard lock(gateMutex);
    openDialogs.erase(std::remove(openDialogs.begin(), openDialogs.end(), dialog), openDialogs.end());
}

bool gateClosed() {
    std::lock_guard lock(gateMutex);
    return closed;
}

}  // namespace

void openDialogGate() {
    std::lock_guard lock(gateMutex);
    closed = false;
}

void closeDialogGate() {
    std::lock_guard lock(gateMutex);
    closed = true;
    for (HWND dialog : openDialogs) {
        // One on this thread ends when its loop next looks; one on another
        // thread ends from that thread, which owns it.
        if (GetWindowThreadProcessId(dialog, nullptr) == GetCurrentThreadId())
            EndDialog(dialog, GATE_CLOSED);
        else
            PostMessageA(dialog, GATE_CLOSE_MESSAGE, 0, 0);
    }
}

bool dialogsAllowed() { return !gateClosed(); }

INT_PTR gatedDialogProc(HWND dialog, UINT message, WPARAM wparam, LPARAM lparam, DLGPROC body) noexcept {
    switch (message) {
        case WM_INITDIALOG:
            // Checked here, under the gate's lock, not only before the
            // dialog was asked for: quit may have begun in between.
            if (!admit(dialog)) {
                EndDialog(dialog, GATE_CLOSED);
                return TRUE;
            }
            break;
        case GATE_CLOSE_MESSAGE:
            EndDialog(dialog, GATE_CLOSED);
            return TRUE;
        case WM_DESTROY:
            leave(dialog);
            break;
        default:
            // After quit the dialog's state (the node, ...) may be gone: the
            // dialog only winds down.
            if (message != WM_NCDESTROY && gateClosed()) return FALSE;
            break;
    }
    return guarded(
        GuardedOperation::DIALOG, static_cast<INT_PTR>(FALSE), [&] { return body(dialog, message, wparam, lparam); },
        [&](const Failure& failure) {
            EndDialog(dialog, GATE_CLOSED);
            showFailureNotice(GetWindow(dialog, GW_OWNER), failure.words());
        });
}

}  // namespace svx::win32
