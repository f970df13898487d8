/*
 * Shows the failure notice from this DLL's own resources, behind the same gate as the other
 * dialogs, with `words` put into its text control. The atomic `showing` flag lets only one notice
 * run at a time; a call made while one is up returns at once.
 */
#include "FailureNotice.h"

#include <atomic>

#include "DialogGate.h"
#include "resource.h"

extern "C" IMAGE_DOS_HEADER __ImageBase;  // this DLL, whose resources hold the notice

namespace svx::win32 {

namespace {

std::atomic<bool> showing{false};

INT_PTR CALLBACK noticeBody(HWND dialog, UINT message, WPARAM wparam, LPARAM lparam) {
    if (message == WM_INITDIALOG) {
        SetDlgItemTextA(dialog, IDC_FAILURE_TEXT, reinterpret_cast<const char*>(lparam));
        return TRUE;
    }
    if (message == WM_COMMAND && (LOWORD(wparam) == IDOK || LOWORD(wparam) == IDCANCEL)) {
        EndDialog(dialog, IDOK);
        return TRUE;
    }
    return FALSE;
}

INT_PTR CALLBACK noticeProc(HWND dialog, UINT message, WPARAM wparam, LPARAM lparam) {
    return gatedDialogProc(dialog, message, wparam, lparam, noticeBody);
}

}  // namespace

void showFailureNotice(HWND owner, const char* words) noexcept {
    if (!dialogsAllowed() || showing.exchange(true)) return;
    DialogBoxParamA(reinterpret_cast<HINSTANCE>(&__ImageBase), MAKEINTRESOURCEA(IDD_FAILURE), owner, noticeProc,
                    reinterpret_cast<LPARAM>(words));
    // Cleared only after the notice has ended, so calls made meanwhile are dropped, not queued.
    showing = false;
}

}  // namespace svx::win32
