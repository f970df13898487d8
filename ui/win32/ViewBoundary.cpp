/*
 * Maps each message of the library view to the operation it stands for and runs the view's dialog
 * procedure behind the guard under that operation. viewOperationOf decides by message, by command
 * id, and, for WM_NOTIFY from the list, by notification code through listOperationOf.
 * guardedViewProc hands guarded the operation, FALSE, the body and a handler for a failure. That
 * handler lets the worker forget a view that failed while closing, drops a drag's mouse capture,
 * sets the list to the rows now shown and puts the failure's words in the status line.
 */
#include "ViewBoundary.h"

#include <commctrl.h>

#include "Boundary.h"
#include "LibraryView.h"
#include "Plugin.h"
#include "resource.h"

namespace svx::win32 {

namespace {

// A host message that counts as filtering, like VIEW_REFILTER and the timer.
constexpr UINT HOST_DROP_ON_VIEW = 0x8800;

GuardedOperation listOperationOf(const NMHDR& header) {
    switch (header.code) {
        case LVN_COLUMNCLICK:
            return GuardedOperation::VIEW_SORT;
        case LVN_BEGINDRAG:
            return GuardedOperation::VIEW_DRAG;
        // A right click, Enter or a double click on the list all count as play.
        case NM_RCLICK:
        case NM_RETURN:
        case NM_DBLCLK:
            return GuardedOperation::VIEW_PLAY;
        default:
            return GuardedOperation::VIEW_OTHER;
    }
}

}  // namespace

GuardedOperation viewOperationOf(UINT message, WPARAM wparam, LPARAM lparam) {
    switch (message) {
        case WM_INITDIALOG:
            return GuardedOperation::VIEW_OPEN;
        case VIEW_ORDERED:
            return GuardedOperation::VIEW_SORT;
        case VIEW_REFILTER:
        case WM_TIMER:
        case HOST_DROP_ON_VIEW:
            return GuardedOperation::VIEW_FILTER;
        case WM_COMMAND:
            if (LOWORD(wparam) == IDC_PLAY || LOWORD(wparam) == IDC_ENQUEUE) return GuardedOperation::VIEW_PLAY;
            return GuardedOperation::VIEW_OTHER;
        case WM_NOTIFY:
            // lparam is read as a header only for WM_NOTIFY, and notifications from controls other
            // than the list fall to VIEW_OTHER.
            if (auto* header = reinterpret_cast<const NMHDR*>(lparam); header && header->idFrom == IDC_LIST)
                return listOperationOf(*header);
            return GuardedOperation::VIEW_OTHER;
        // Mouse moves and the button release while dragging count as part of the drag.
        case WM_MOUSEMOVE:
        case WM_LBUTTONUP:
            return GuardedOperation::VIEW_DRAG;
        default:
            return GuardedOperation::VIEW_OTHER;
    }
}

INT_PTR guardedViewProc(HWND view, UINT message, WPARAM wparam, LPARAM lparam, DLGPROC body) noexcept {
    return guarded(
        viewOperationOf(message, wparam, lparam), static_cast<INT_PTR>(FALSE),
        [&] { return body(view, message, wparam, lparam); },
        [&](const Failure& failure) {
            Plugin& plugin = Plugin::instance();
            if (message == WM_DESTROY || message == WM_NCDESTROY) {
                // Closing went wrong half-way: the worker must still let go of the view.
                plugin.forgetView(view);
                plugin.rows().clear();
            }
            // A failure in the middle of a drag must not leave the mouse captured by the view.
            if (message == WM_LBUTTONUP || message == WM_CAPTURECHANGED) ReleaseCapture();
            // The rows may have changed under a failed refilter: the list
            // shows what the rows now hold, the status says what failed.
            if (HWND list = GetDlgItem(view, IDC_LIST))
                ListView_SetItemCountEx(list, static_cast<int>(plugin.rows().shownCount()), LVSICF_NOSCROLL);
            SetDlgItemTextA(view, IDC_STATUS, failure.words());
        });
}

}  // namespace svx::win32
