#include "ProtocolNotice.h"

#include <mutex>

#include "DialogGate.h"
#include "HyperLink.h"
#include "resource.h"

namespace svx::win32 {

namespace {

constexpr const char* PROJECT_PAGE = "https://selvix.org/vorov/";

std::mutex noticeMutex;  // held while a notice is open

INT_PTR CALLBACK noticeBody(HWND dialog, UINT message, WPARAM wparam, LPARAM) {
    switch (message) {
        case WM_INITDIALOG:
            makeLink(dialog, IDC_OUT_OF_DATE_LINK, PROJECT_PAGE);
            return TRUE;
        case WM_COMMAND:
            // The link has opened the page by the time its click arrives here.
            if (LOWORD(wparam) == IDOK || LOWORD(wparam) == IDCANCEL ||
                (LOWORD(wparam) == IDC_OUT_OF_DATE_LINK && HIWORD(wparam) == STN_CLICKED)) {
                EndDialog(dialog, IDOK);
                return TRUE;
            }
            break;
        default:
            break;
    }
    return FALSE;
}

INT_PTR CALLBACK noticeProc(HWND dialog, UINT message, WPARAM wparam, LPARAM lparam) {
    return gatedDialogProc(dialog, message, wparam, lparam, noticeBody);
}

}  // namespace

void showProtocolOutOfDate(HINSTANCE instance, HWND owner) {
    // A notice already on screen says it all; a caller waiting for it could
    // raise a second one after quit has closed the first, and hang quit.
    std::unique_lock lock(noticeMutex, std::try_to_lock);
    if (!lock || !dialogsAllowed()) return;
    DialogBoxParamA(instance, MAKEINTRESOURCEA(IDD_OUT_OF_DATE), owner, noticeProc, 0);
}

}  // namespace svx::win32
