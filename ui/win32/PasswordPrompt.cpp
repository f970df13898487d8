#include "PasswordPrompt.h"

#include <mutex>

#include "DialogGate.h"
#include "resource.h"
#include "ui/ServerDetails.h"

namespace svx::win32 {

namespace {

// The outcome of one prompt; lives on askForPassword's stack.
struct Prompt {
    const NodeRecord* node;
    std::optional<std::string> answer;
};

std::mutex promptMutex;  // one prompt at a time

INT_PTR CALLBACK promptBody(HWND dialog, UINT message, WPARAM wparam, LPARAM lparam) {
    switch (message) {
        case WM_INITDIALOG: {
            SetWindowLongPtrA(dialog, DWLP_USER, lparam);
            const NodeRecord& node = *reinterpret_cast<Prompt*>(lparam)->node;
            SetDlgItemTextA(dialog, IDC_PASSWORD_NODE, node.name.c_str());
            SetDlgItemTextA(dialog, IDC_PASSWORD_OWNER, ownerShown(node.contact).c_str());
            return TRUE;
        }
        case WM_COMMAND:
            // "OK" hands over what was typed, even nothing; Escape hands
            // over what was typed, and with nothing typed is no answer.
            if (LOWORD(wparam) == IDOK || LOWORD(wparam) == IDCANCEL) {
                auto* prompt = reinterpret_cast<Prompt*>(GetWindowLongPtrA(dialog, DWLP_USER));
                char text[256] = {};
                GetDlgItemTextA(dialog, IDC_PASSWORD_EDIT, text, sizeof text);
                if (prompt && (LOWORD(wparam) == IDOK || text[0] != '\0')) prompt->answer = std::string(text);
                EndDialog(dialog, LOWORD(wparam));
                return TRUE;
            }
            break;
        default:
            break;
    }
    return FALSE;
}

INT_PTR CALLBACK promptProc(HWND dialog, UINT message, WPARAM wparam, LPARAM lparam) {
    return gatedDialogProc(dialog, message, wparam, lparam, promptBody);
}

}  // namespace

std::optional<std::string> askForPassword(HINSTANCE instance, HWND owner, const NodeRecord& node) {
    std::lock_guard lock(promptMutex);
    if (!dialogsAllowed()) return std::nullopt;
    Prompt prompt{&node, std::nullopt};
    DialogBoxParamA(instance, MAKEINTRESOURCEA(IDD_PASSWORD), owner, promptProc, reinterpret_cast<LPARAM>(&prompt));
    return prompt.answer;
}

}  // namespace svx::win32
