/*
 * Shows one server's details in a modal dialog and fills in its reverse-lookup name once the
 * keeper thread has found it. showServerDetails keeps the DetailsRequest on its own stack for the
 * dialog's lifetime, and the dialog reaches it through DWLP_USER. The lookup callback and the
 * dialog share a Lookup through a shared_ptr, so the callback may outlive both of them. The
 * callback posts NAME_FOUND only while the dialog handle, read under the mutex, is not null.
 */
#include "ServerDetailsDialog.h"

#include <memory>
#include <mutex>

#include "DialogGate.h"
#include "Plugin.h"
#include "platform/NetAddress.h"
#include "resource.h"
#include "ui/ServerDetails.h"

namespace svx::win32 {

namespace {

// Tells the dialog that the reverse-lookup name has come.
constexpr UINT NAME_FOUND = WM_APP + 0x5D1;

// Shared between the dialog and the lookup on the keeper thread, which may
// end after the dialog has closed.
struct Lookup {
    std::mutex mutex;
    HWND dialog = nullptr;  // guarded by mutex: null once the dialog closes
    std::string name;       // guarded by mutex
};

struct DetailsRequest {
    Plugin* plugin;
    const TreeItemMap* servers;
    int itemId;
    std::shared_ptr<Lookup> lookup;
    NodeRecord record;  // what the dialog shows
};

void showFields(HWND dialog, const ServerDetailsText& text) {
    SetDlgItemTextA(dialog, IDC_DETAILS_NAME, text.name.c_str());
    SetDlgItemTextA(dialog, IDC_DETAILS_IP, text.ip.c_str());
    SetDlgItemTextA(dialog, IDC_DETAILS_VERSION, text.version.c_str());
    SetDlgItemTextA(dialog, IDC_DETAILS_PORT, text.port.c_str());
    SetDlgItemTextA(dialog, IDC_DETAILS_TRACKS, text.trackCount.c_str());
    SetDlgItemTextA(dialog, IDC_DETAILS_LAST_BROADCAST, text.lastBroadcast.c_str());
}

INT_PTR CALLBACK detailsBody(HWND dialog, UINT message, WPARAM wparam, LPARAM lparam) {
    // This is null until WM_INITDIALOG stores it, so NAME_FOUND and WM_DESTROY check for a request
    // before using it.
    auto* request = reinterpret_cast<DetailsRequest*>(GetWindowLongPtrA(dialog, DWLP_USER));
    switch (message) {
        case WM_INITDIALOG: {
            request = reinterpret_cast<DetailsRequest*>(lparam);
            SetWindowLongPtrA(dialog, DWLP_USER, lparam);
            auto record = request->servers->recordOf(request->itemId);
            // With no record for the item, the fields keep their template text and no lookup
            // starts, so lookup stays null.
            if (!record) return TRUE;
            request->record = *record;
            // The address at once; the name when the lookup, on the keeper
            // thread, has found it.
            showFields(dialog, serverDetailsText(request->record, std::nullopt));
            request->lookup = std::make_shared<Lookup>();
            request->lookup->dialog = dialog;
            // The callback captures the shared Lookup rather than the request, because it may run
            // after the dialog and the request on the caller's stack are gone. It stores the name
            // under the mutex and posts rather than sends, so the keeper thread never waits on the
            // window thread.
            request->plugin->lookUpName(record->address, [lookup = request->lookup](const std::string& name) {
                std::lock_guard lock(lookup->mutex);
                if (!lookup->dialog) return;
                lookup->name = name;
                PostMessageA(lookup->dialog, NAME_FOUND, 0, 0);
            });
            return TRUE;
        }
        case NAME_FOUND: {
            if (!request || !request->lookup) return TRUE;
            std::string name;
            {
                std::lock_guard lock(request->lookup->mutex);
                // The name is copied out under the lock, so SetDlgItemTextA runs without holding
                // it.
                name = request->lookup->name;
            }
            // Only the IP field is rewritten; of the text built with the name, only its ip part is
            // used here.
            SetDlgItemTextA(dialog, IDC_DETAILS_IP, serverDetailsText(request->record, name).ip.c_str());
            return TRUE;
        }
        case WM_DESTROY:
            if (request && request->lookup) {
                std::lock_guard lock(request->lookup->mutex);
                // Clearing under the mutex means a callback that takes the lock after this finds
                // null and posts nothing to a destroyed window.
                request->lookup->dialog = nullptr;
            }
            return FALSE;
        case WM_COMMAND:
            if (LOWORD(wparam) == IDOK || LOWORD(wparam) == IDCANCEL) {
                EndDialog(dialog, LOWORD(wparam));
                return TRUE;
            }
            break;
        default:
            break;
    }
    return FALSE;
}

INT_PTR CALLBACK detailsProc(HWND dialog, UINT message, WPARAM wparam, LPARAM lparam) {
    return gatedDialogProc(dialog, message, wparam, lparam, detailsBody);
}

}  // namespace

void showServerDetails(HINSTANCE instance, HWND owner, Plugin& plugin, const TreeItemMap& servers, int itemId) {
    if (!dialogsAllowed()) return;
    // lookup starts null and is set only when WM_INITDIALOG finds a record.
    DetailsRequest request{&plugin, &servers, itemId, nullptr, {}};
    DialogBoxParamA(instance, MAKEINTRESOURCEA(IDD_DETAILS), owner, detailsProc, reinterpret_cast<LPARAM>(&request));
    // A lookup still running finds the dialog gone.
    if (request.lookup) {
        std::lock_guard lock(request.lookup->mutex);
        request.lookup->dialog = nullptr;
    }
}

}  // namespace svx::win32
