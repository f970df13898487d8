#include "PasswordPrompt.h"

#include <atomic>
#include <mutex>

#include "resource.h"
#include "ui/ServerDetails.h"

namespace svx::win32 {

namespace {

std::mutex promptMutex;               // one prompt at a time
std::string sharedPassword;           // guarded by promptMutex: the typed text
std::atomic<HWND> openPrompt{nullptr};  // the prompt on screen, for cancelPasswordPrompt

INT_PTR CALLBACK promptProc(HWND dialog, UINT message, WPARAM wparam, LPARAM lparam) {
    switch (message) {
        case WM_INITDIALOG: {
            auto* node = reinterpret_cast<const NodeRecord*>(lparam);
            openPrompt = dialog;
            SetDlgItemTextA(dialog, IDC_PASSWORD_NODE, node->name.c_str());
            SetDlgItemTextA(dialog, IDC_PASSWORD_OWNER, ownerShown(node->contact).c_str());
            return TRUE;
        }
        case WM_COMMAND:
            // "OK" and Escape both hand over what was typed.
            if (LOWORD(wparam) == IDOK || LOWORD(wparam) == IDCANCEL) {
                char text[256] = {};
                GetDlgItemTextA(dialog, IDC_PASSWORD_EDIT, text, sizeof text);
                sharedPassword = text;
                openPrompt = nullptr;
                EndDialog(dialog, LOWORD(wparam));
                return TRUE;
            }
            break;
        default:
            break;
    }
    return FALSE;
}

}  // namespace

std::string askForPassword(HINSTANCE instance, HWND owner, const NodeRecord& node) {
    std::lock_guard lock(promptMutex);
    sharedPassword.clear();
    DialogBoxParamA(instance, MAKEINTRESOURCEA(IDD_PASSWORD), owner, promptProc, reinterpret_cast<LPARAM>(&node));
    openPrompt = nullptr;
    return sharedPassword;
}

void cancelPasswordPrompt() {
    if (HWND prompt = openPrompt.load()) {
        SetDlgItemTextA(prompt, IDC_PASSWORD_EDIT, "");
        PostMessageA(prompt, WM_COMMAND, IDCANCEL, 0);
    }
}

}  // namespace svx::win32
