/*
 * Runs the modal dialog that names a shared playlist. askPlaylistName passes a NameRequest as the
 * dialog's creation value, so the body writes the typed text straight into the caller's string.
 * Every message passes through gatedDialogProc first. An empty name brings up the name notice and
 * leaves the dialog open; only a dialog result of 1 counts as "OK".
 */
#include "PlaylistDialog.h"

#include "DialogGate.h"
#include "PlaylistNameNotice.h"
#include "resource.h"

namespace svx::win32 {

namespace {

// The instance the notice is loaded from and the caller's string. It lives on askPlaylistName's
// stack while the dialog runs.
struct NameRequest {
    HINSTANCE instance;
    std::string* name;
};

INT_PTR CALLBACK playlistBody(HWND dialog, UINT message, WPARAM wparam, LPARAM lparam) {
    switch (message) {
        case WM_INITDIALOG:
            // Kept in the dialog's user slot so WM_COMMAND can find the request. Clearing the name
            // means "Cancel" leaves the caller's string empty.
            SetWindowLongPtrA(dialog, DWLP_USER, lparam);
            reinterpret_cast<NameRequest*>(lparam)->name->clear();
            return TRUE;
        case WM_COMMAND: {
            auto* request = reinterpret_cast<NameRequest*>(GetWindowLongPtrA(dialog, DWLP_USER));
            // Messages that come before WM_INITDIALOG find an empty slot.
            if (!request) return FALSE;
            if (LOWORD(wparam) == IDOK) {
                char text[256] = {};
                // Text longer than 255 characters is cut to fit the buffer.
                GetDlgItemTextA(dialog, IDC_PLAYLIST_NAME, text, sizeof text);
                *request->name = text;
                if (request->name->empty()) {
                    // Returning without EndDialog keeps the dialog open for another try.
                    showPlaylistNameNotice(request->instance, dialog);
                    return TRUE;
                }
                // 1 is the value askPlaylistName tests for.
                EndDialog(dialog, 1);
                return TRUE;
            }
            if (LOWORD(wparam) == IDCANCEL) {
                EndDialog(dialog, 0);
                return TRUE;
            }
            return FALSE;
        }
        default:
            return FALSE;
    }
}

INT_PTR CALLBACK playlistProc(HWND dialog, UINT message, WPARAM wparam, LPARAM lparam) {
    return gatedDialogProc(dialog, message, wparam, lparam, playlistBody);
}

}  // namespace

bool askPlaylistName(HINSTANCE instance, HWND owner, std::string& name) {
    // Once quit has closed the gate, the caller sees the same result as "Cancel".
    if (!dialogsAllowed()) return false;
    NameRequest request{instance, &name};
    return DialogBoxParamA(instance, MAKEINTRESOURCEA(IDD_PLAYLIST), owner, playlistProc,
                           reinterpret_cast<LPARAM>(&request)) == 1;
}

}  // namespace svx::win32
