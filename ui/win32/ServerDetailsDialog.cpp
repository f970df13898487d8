#include "ServerDetailsDialog.h"

#include "platform/NetAddress.h"
#include "resource.h"
#include "ui/ServerDetails.h"

namespace svx::win32 {

namespace {

struct DetailsRequest {
    const TreeItemMap* servers;
    int itemId;
};

INT_PTR CALLBACK detailsProc(HWND dialog, UINT message, WPARAM wparam, LPARAM lparam) {
    switch (message) {
        case WM_INITDIALOG: {
            auto* request = reinterpret_cast<const DetailsRequest*>(lparam);
            auto record = request->servers->recordOf(request->itemId);
            if (!record) return TRUE;
            // The lookup runs here, on the window thread, while the dialog opens.
            const auto text = serverDetailsText(*record, reverseLookupName(record->address));
            SetDlgItemTextA(dialog, IDC_DETAILS_NAME, text.name.c_str());
            SetDlgItemTextA(dialog, IDC_DETAILS_IP, text.ip.c_str());
            SetDlgItemTextA(dialog, IDC_DETAILS_VERSION, text.version.c_str());
            SetDlgItemTextA(dialog, IDC_DETAILS_PORT, text.port.c_str());
            SetDlgItemTextA(dialog, IDC_DETAILS_TRACKS, text.trackCount.c_str());
            SetDlgItemTextA(dialog, IDC_DETAILS_LAST_BROADCAST, text.lastBroadcast.c_str());
            return TRUE;
        }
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

}  // namespace

void showServerDetails(HINSTANCE instance, HWND owner, const TreeItemMap& servers, int itemId) {
    DetailsRequest request{&servers, itemId};
    DialogBoxParamA(instance, MAKEINTRESOURCEA(IDD_DETAILS), owner, detailsProc,
                    reinterpret_cast<LPARAM>(&request));
}

}  // namespace svx::win32
