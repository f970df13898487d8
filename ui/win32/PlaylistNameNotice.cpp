#include "PlaylistNameNotice.h"

#include "resource.h"

namespace svx::win32 {

namespace {

INT_PTR CALLBACK nameNoticeProc(HWND dialog, UINT message, WPARAM wparam, LPARAM) {
    if (message == WM_INITDIALOG) return TRUE;
    if (message == WM_COMMAND && (LOWORD(wparam) == IDOK || LOWORD(wparam) == IDCANCEL)) {
        EndDialog(dialog, IDOK);
        return TRUE;
    }
    return FALSE;
}

}  // namespace

void showPlaylistNameNotice(HINSTANCE instance, HWND owner) {
    DialogBoxParamA(instance, MAKEINTRESOURCEA(IDD_PLAYLIST_NAME), owner, nameNoticeProc, 0);
}

}  // namespace svx::win32
