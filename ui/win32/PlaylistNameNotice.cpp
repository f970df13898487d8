/*
 * Shows the modal notice that a playlist needs a name, behind the dialog gate; either of its
 * buttons closes it.
 */
#include "PlaylistNameNotice.h"

#include "DialogGate.h"
#include "resource.h"

namespace svx::win32 {

namespace {

INT_PTR CALLBACK nameNoticeBody(HWND dialog, UINT message, WPARAM wparam, LPARAM) {
    if (message == WM_INITDIALOG) return TRUE;
    if (message == WM_COMMAND && (LOWORD(wparam) == IDOK || LOWORD(wparam) == IDCANCEL)) {
        // "OK" and Escape both end it with IDOK; nothing reads the result.
        EndDialog(dialog, IDOK);
        return TRUE;
    }
    return FALSE;
}

INT_PTR CALLBACK nameNoticeProc(HWND dialog, UINT message, WPARAM wparam, LPARAM lparam) {
    return gatedDialogProc(dialog, message, wparam, lparam, nameNoticeBody);
}

}  // namespace

void showPlaylistNameNotice(HINSTANCE instance, HWND owner) {
    // After quit, the notice is skipped and the playlist dialog stays open.
    if (!dialogsAllowed()) return;
    DialogBoxParamA(instance, MAKEINTRESOURCEA(IDD_PLAYLIST_NAME), owner, nameNoticeProc, 0);
}

}  // namespace svx::win32
