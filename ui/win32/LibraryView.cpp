/*
 * Runs the library view, a modeless dialog whose list is virtual: it holds only a row count. Each
 * cell, find request and selected position is answered from the plug-in's row store. A ViewState
 * on DWLP_USER carries the skin, the drag flag and the search timer's wait count from
 * WM_INITDIALOG to WM_NCDESTROY. Typing restarts a quiet timer and asks the store to search ahead;
 * when the timer fires, the filter is applied and the list redisplayed. Playing, enqueueing and
 * dragging hand the player records that point into the rows.
 */
#include "LibraryView.h"

#include <commctrl.h>
#include <windowsx.h>

#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "Plugin.h"
#include "ViewBoundary.h"
#include "ViewSkin.h"
#include "platform/Profile.h"
#include "resource.h"
#include "ui/FailureText.h"
#include "ui/HostItems.h"
#include "ui/HostRowList.h"
#include "ui/SearchFilter.h"
#include "ui/StatusLine.h"

namespace svx::win32 {

namespace {

constexpr UINT_PTR SEARCH_TIMER = 500;
// Each keystroke within 150 ms of the last restarts the wait, so a burst of typing gives one
// refilter.
constexpr UINT SEARCH_QUIET_MS = 150;
// When the quiet time is up and the view worker is still finding the rows,
// the timer looks again this often, for at most a second, rather than
// search a second time.
constexpr UINT SEARCH_WAIT_MS = 15;
// 1000 / 15 gives 66 waits, about 990 ms in all.
constexpr int SEARCH_WAITS = 1000 / SEARCH_WAIT_MS;
constexpr UINT HOST_DROP_ON_VIEW = 0x8800;
constexpr LPARAM HOST_DROP_ON_VIEW_ITEMS = 256;
constexpr DWORD LIST_EXTENDED_STYLE = 0x820;  // full-row select, underline hot item
constexpr int SEARCH_TEXT_LIMIT = 256;        // 255 characters and the end
constexpr UINT FIND_SUBSTRING = 0x0004;       // LVFI_SUBSTRING, which not every SDK names

// What the player hands with a drop on the view.
struct ViewDrop {
    int type;
    host::HostItemList* data;
    int result;
};

struct Opening {
    // Passed by address as WM_INITDIALOG's lParam; it lives only through CreateDialogParam, so
    // open reads itemId right away.
    int itemId;
};

// One open view; it lives from WM_INITDIALOG to WM_NCDESTROY.
struct ViewState {
    ViewSkin skin;
    // Handle from LIB_SKIN_LIST_VIEW, given back with LIB_UNSKIN_LIST_VIEW on close; 0 means there
    // is none to undo.
    LRESULT skinHandle = 0;
    // Set on LVN_BEGINDRAG; cleared on button up or when capture is lost.
    bool dragging = false;
    int searchWaits = 0;  // times the search timer waited for the view worker
};

// Null before open stores the state and after WM_NCDESTROY clears it.
ViewState* stateOf(HWND view) { return reinterpret_cast<ViewState*>(GetWindowLongPtrA(view, DWLP_USER)); }
HWND listOf(HWND view) { return GetDlgItem(view, IDC_LIST); }

std::string searchText(HWND view) {
    char text[SEARCH_TEXT_LIMIT] = {};
    GetDlgItemTextA(view, IDC_SEARCH, text, SEARCH_TEXT_LIMIT);
    return text;
}

void setResult(HWND view, LRESULT result) { SetWindowLongPtrA(view, DWLP_MSGRESULT, result); }

// The list view asks only for the cells it shows, so a redisplay costs the
// visible rows, not the whole list: no redraw item by item. `fromTop` starts
// the list afresh at its first row (a new search or order); otherwise rows
// arriving during a fetch leave the scroll position and selection alone.
void redisplay(HWND view, std::size_t count, bool fromTop) {
    HWND list = listOf(view);
    // Emptied first, the list forgets its selection and scrolls to the top
    // in one step; clearing a selection row by row costs a pass over them.
    if (fromTop) ListView_SetItemCount(list, 0);
    // NOSCROLL keeps the scroll position and NOINVALIDATEALL skips the full repaint; the
    // InvalidateRect below repaints without erasing the background.
    ListView_SetItemCountEx(list, static_cast<int>(count), LVSICF_NOSCROLL | LVSICF_NOINVALIDATEALL);
    InvalidateRect(list, nullptr, FALSE);
}

void showStatus(HWND view, const DisplayList::Found& found, const DisplayList& rows) {
    std::string text =
        viewStatusText(found.rows, found.seconds, found.everyRow, rows.fetching(), rows.size(), rows.note());
    SetDlgItemTextA(view, IDC_STATUS, text.c_str());
}

// `fromTop`: the search changed, so the list starts again at its first row.
// Rows too many to sort here stay as they are shown until the view worker
// has sorted them (VIEW_ORDERED).
void refilter(HWND view, Plugin& plugin, bool fromTop) {
    auto found = plugin.rows().refilter(SearchFilter(searchText(view)), plugin.sortKey(), plugin.sortDescending());
    // The store did not sort this many rows here, so ordering is left to later. The list keeps its
    // place, since VIEW_ORDERED later refilters it from the top.
    if (found.orderPending) {
        plugin.orderRowsLater();
        fromTop = false;
    }
    redisplay(view, found.rows, fromTop);
    showStatus(view, found, plugin.rows());
}

std::vector<int> selectedPositions(HWND view) {
    std::vector<int> positions;
    HWND list = listOf(view);
    // Starting from -1 finds the first selected row; each step finds the next, in ascending order.
    for (int i = ListView_GetNextItem(list, -1, LVNI_SELECTED); i >= 0; i = ListView_GetNextItem(list, i, LVNI_SELECTED))
        positions.push_back(i);
    return positions;
}

void play(HWND view, Plugin& plugin, bool enqueue, bool allRows) {
    // Nothing has been filtered yet, so there are no rows to hand over.
    if (!plugin.rows().hasFilteredList()) return;
    // Records pointing into the rows themselves: 40 bytes a row, no copies.
    HostRowList rows(allRows ? plugin.rows().hostRows() : plugin.rows().hostRowsAt(selectedPositions(view)));
    if (rows.empty()) return;
    // The request points into `rows`; host requests are sent synchronously, so `rows` outlives its
    // use.
    host::PlayRequest request{host::ITEM_RECORD_LIST, rows.get(), enqueue ? 1 : 0};
    plugin.host().request(host::LIB_PLAY, &request);
}

// The buttons play every shown row unless two or more are selected.
void playFromButton(HWND view, Plugin& plugin, bool enqueue) {
    // With one row selected every shown row plays; with two selected only those two play.
    play(view, plugin, enqueue, ListView_GetSelectedCount(listOf(view)) < 2);
}

// True over the view or any of its children, the list included.
bool overView(HWND view, POINT screen) {
    HWND under = WindowFromPoint(screen);
    return under && (under == view || IsChild(view, under));
}

void dragMove(HWND view, Plugin& plugin, POINT screen) {
    // A drop on the view itself is refused: the cursor shows no entry and the player is not asked.
    if (overView(view, screen)) {
        SetCursor(LoadCursor(nullptr, IDC_NO));
        return;
    }
    host::DropRequest feedback{host::ITEM_RECORD_LIST, nullptr, 0, screen.x, screen.y, 0};
    plugin.host().request(host::LIB_DRAG_FEEDBACK, &feedback);
}

void dragEnd(HWND view, Plugin& plugin, POINT screen) {
    if (overView(view, screen)) return;
    host::DropRequest ask{host::ITEM_RECORD_LIST, nullptr, 0, screen.x, screen.y, 1};
    plugin.host().request(host::LIB_DRAG_FEEDBACK, &ask);
    if (ask.result <= 0) return;
    HostRowList rows(plugin.rows().hostRowsAt(selectedPositions(view)));
    if (rows.empty()) return;
    host::DropRequest drop{host::ITEM_RECORD_LIST, rows.get(), 0, screen.x, screen.y, 0};
    plugin.host().request(host::LIB_DROP_ITEMS, &drop);
}

// Clicking the sorted column flips the direction, while another column keeps it; sorted by 1
// ascending, clicking 1 gives descending, and then clicking 2 stays descending.
void headerClicked(HWND view, Plugin& plugin, int column) {
    bool descending = plugin.sortDescending();
    if (column == plugin.sortKey())
        descending = !descending;
    plugin.setSort(column, descending);
    // Both are saved so the next open restores the same order.
    writeProfileString(SETTINGS_SECTION, "sortdir", std::to_string(descending ? 1 : 0), plugin.settingsFile());
    writeProfileString(SETTINGS_SECTION, "sortcol", std::to_string(column), plugin.settingsFile());
    // A false return means ordering is left to later, and the list keeps showing the old order
    // until then.
    if (plugin.rows().sort(column, descending))
        redisplay(view, plugin.rows().shownCount(), true);
    else
        plugin.orderRowsLater();  // shown in the new order once sorted
}

// Copies at most cchTextMax - 1 characters and always ends the buffer: with cchTextMax 4, "Abbey"
// becomes "Abb".
void copyCell(NMLVDISPINFOA& info, Plugin& plugin) {
    LVITEMA& item = info.item;
    if (!(item.mask & LVIF_TEXT) || !item.pszText || item.cchTextMax <= 0) return;
    std::string text = plugin.rows().cellTextAt(item.iItem, item.iSubItem);
    std::size_t n = std::min(text.size(), static_cast<std::size_t>(item.cchTextMax - 1));
    std::memcpy(item.pszText, text.data(), n);
    item.pszText[n] = '\0';
}

// Partial and substring finds both become PARTIAL, a plain string becomes EXACT, and anything else
// becomes NONE; the store's answer, a row or -1, becomes the message result.
int findItem(const NMLVFINDITEMA& request, Plugin& plugin) {
    const LVFINDINFOA& find = request.lvfi;
    if (!find.psz) return -1;
    FindMode mode = (find.flags & (LVFI_PARTIAL | FIND_SUBSTRING)) ? FindMode::PARTIAL
                    : (find.flags & LVFI_STRING)                   ? FindMode::EXACT
                                                                   : FindMode::NONE;
    return plugin.rows().find(plugin.sortKey(), request.iStart, find.psz, mode, (find.flags & LVFI_WRAP) != 0);
}

void listMenu(HWND view, Plugin& plugin) {
    if (ListView_GetSelectedCount(listOf(view)) == 0) return;
    POINT at{};
    GetCursorPos(&at);
    // Returns the chosen command directly; a dismissed menu gives 0, which matches neither action.
    int command = static_cast<int>(TrackPopupMenu(GetSubMenu(plugin.listMenu(), 0), TPM_RETURNCMD | TPM_RIGHTBUTTON,
                                                  at.x, at.y, 0, view, nullptr));
    if (command == ID_PLAY_SELECTION) play(view, plugin, false, false);
    if (command == ID_ENQUEUE_SELECTION) play(view, plugin, true, false);
}

// A dialog answers notifications through DWLP_MSGRESULT, so the find result goes there while TRUE
// says the notification was handled.
INT_PTR listNotification(HWND view, Plugin& plugin, NMHDR& header) {
    switch (header.code) {
        case LVN_ODFINDITEMA:
            setResult(view, findItem(reinterpret_cast<NMLVFINDITEMA&>(header), plugin));
            return TRUE;
        case LVN_GETDISPINFOA:
            copyCell(reinterpret_cast<NMLVDISPINFOA&>(header), plugin);
            return TRUE;
        case LVN_BEGINDRAG:
            if (ViewState* state = stateOf(view)) state->dragging = true;
            // Captured so that moves and the button release reach the view even outside it.
            SetCapture(view);
            return TRUE;
        case LVN_COLUMNCLICK:
            headerClicked(view, plugin, reinterpret_cast<NMLISTVIEW&>(header).iSubItem);
            return TRUE;
        case NM_RCLICK:
            listMenu(view, plugin);
            return TRUE;
        case NM_RETURN:
        case NM_DBLCLK:
            // Holding Shift enqueues instead of playing; either way only the selected rows are
            // sent.
            play(view, plugin, (GetKeyState(VK_SHIFT) & 0x8000) != 0, false);
            return TRUE;
        default:
            return FALSE;
    }
}

// The state is stored first, so messages sent during the setup below already find it.
void open(HWND view, Plugin& plugin, int itemId) {
    auto* state = new ViewState;
    SetWindowLongPtrA(view, DWLP_USER, reinterpret_cast<LONG_PTR>(state));
    plugin.setView(view);
    state->skin.attach(plugin.host(), view);

    HWND list = listOf(view);
    ListView_SetExtendedListViewStyle(list, LIST_EXTENDED_STYLE);
    const char* titles[] = {"Artist", "Title", "Album", "Filename"};
    for (int i = 0; i < 4; ++i) {
        LVCOLUMNA column{};
        column.mask = LVCF_TEXT | LVCF_WIDTH | LVCF_SUBITEM;
        column.cx = 200;
        column.pszText = const_cast<char*>(titles[i]);
        column.iSubItem = i;
        SendMessageA(list, LVM_INSERTCOLUMNA, i, reinterpret_cast<LPARAM>(&column));
    }
    state->skin.applyTo(list);

    const std::string& ini = plugin.settingsFile();
    bool descending = readProfileInt(SETTINGS_SECTION, "sortdir", 0, ini) != 0;
    // A column not saved yet keeps the plug-in's current one.
    plugin.setSort(readProfileInt(SETTINGS_SECTION, "sortcol", plugin.sortKey(), ini), descending);

    state->skinHandle = plugin.host().request(host::LIB_SKIN_LIST_VIEW, reinterpret_cast<WPARAM>(list));
    plugin.rows().clear();
    redisplay(view, 0, true);
    // No item, or the root, starts no fetch.
    if (itemId != 0 && itemId != plugin.rootId()) {
        // Marked now, so that the restored search below, whose refilter may
        // run before the worker takes the request, keeps the fetch's status.
        plugin.rows().setFetching(true);
        SetDlgItemTextA(view, IDC_STATUS, fetchingStatusText(0).c_str());
        plugin.fetchAllOf(itemId);
    }

    // The last search comes back; it applies after the usual quiet time.
    std::string lastFilter = readProfileString(SETTINGS_SECTION, "lastfilter", "", ini);
    SetDlgItemTextA(view, IDC_SEARCH, lastFilter.c_str());
}

// The timer is stopped first so no refilter runs on a closing view; the state itself is freed
// later, at WM_NCDESTROY.
void close(HWND view, Plugin& plugin) {
    KillTimer(view, SEARCH_TIMER);
    plugin.rows().clear();
    plugin.forgetView(view);
    if (ViewState* state = stateOf(view)) {
        if (state->skinHandle) plugin.host().request(host::LIB_UNSKIN_LIST_VIEW, static_cast<WPARAM>(state->skinHandle));
        state->skinHandle = 0;
    }
}

// Once the state exists the skin sees each message first; a result it gives goes back directly for
// colour requests and through DWLP_MSGRESULT otherwise.
INT_PTR CALLBACK viewBody(HWND view, UINT message, WPARAM wparam, LPARAM lparam) {
    Plugin& plugin = Plugin::instance();
    ViewState* state = stateOf(view);
    if (state) {
        LRESULT result = 0;
        if (state->skin.preHandle(view, message, wparam, lparam, result)) {
            // A colour request's answer is the brush itself.
            if (dialogReturnsResultDirectly(message)) return static_cast<INT_PTR>(result);
            setResult(view, result);
            return TRUE;
        }
    }
    switch (message) {
        case WM_INITDIALOG:
            open(view, plugin, reinterpret_cast<const Opening*>(lparam)->itemId);
            // FALSE: no control is given the focus here.
            return FALSE;
        case VIEW_REFILTER:
            refilter(view, plugin, false);
            return TRUE;
        case VIEW_CLEAR:
            plugin.rows().clear();
            redisplay(view, 0, true);
            return TRUE;
        case VIEW_ORDERED:
            if (wparam == 0) {
                refilter(view, plugin, true);
            } else {
                // wparam 0 means sorted; any other value is a failure cause plus one.
                const auto cause = static_cast<FailureCause>(wparam - 1);
                SetDlgItemTextA(view, IDC_STATUS, failureText(GuardedOperation::VIEW_SORT, cause));
            }
            return TRUE;
        case HOST_DROP_ON_VIEW:
            // Only this drop form, carrying a record pointer, is taken; its result is set to 1
            // even when it holds no data.
            if (lparam == HOST_DROP_ON_VIEW_ITEMS && wparam) {
                auto* drop = reinterpret_cast<ViewDrop*>(wparam);
                if (drop->type == host::ITEM_RECORD_LIST) {
                    drop->result = 1;
                    if (drop->data) {
                        plugin.rows().append(viewRecordsFromHost(*drop->data));
                        refilter(view, plugin, false);
                    }
                }
            }
            return TRUE;
        case WM_COMMAND:
            switch (LOWORD(wparam)) {
                case IDC_SEARCH:
                    if (HIWORD(wparam) == EN_CHANGE) {
                        // Setting the same timer id again resets it, so each keystroke pushes the
                        // refilter back another 150 ms.
                        SetTimer(view, SEARCH_TIMER, SEARCH_QUIET_MS, nullptr);
                        if (state) state->searchWaits = 0;
                        // Found meanwhile, the rows are only swapped in when the time is up.
                        plugin.rows().wantSearch(SearchFilter(searchText(view)), plugin.sortKey(),
                                                 plugin.sortDescending());
                        plugin.workAhead();
                    }
                    return TRUE;
                case IDC_PLAY: playFromButton(view, plugin, false); return TRUE;
                case IDC_ENQUEUE: playFromButton(view, plugin, true); return TRUE;
                case IDC_CONFIG: plugin.showConfiguration(view); return TRUE;
                case IDC_FETCH_SUPERLIST: plugin.fetchSuperList(); return TRUE;
                default: return FALSE;
            }
        case WM_TIMER:
            if (wparam != SEARCH_TIMER) return FALSE;
            // While the store is still busy with this same search, the timer checks again every 15
            // ms, up to SEARCH_WAITS times, rather than search twice.
            if (state && state->searchWaits < SEARCH_WAITS &&
                plugin.rows().searchUnderWay(SearchFilter(searchText(view)), plugin.sortKey(),
                                             plugin.sortDescending())) {
                ++state->searchWaits;
                SetTimer(view, SEARCH_TIMER, SEARCH_WAIT_MS, nullptr);
                return TRUE;
            }
            KillTimer(view, SEARCH_TIMER);
            if (state) state->searchWaits = 0;
            // Saved only when applied, so the next open restores the last applied search.
            writeProfileString(SETTINGS_SECTION, "lastfilter", searchText(view), plugin.settingsFile());
            refilter(view, plugin, true);
            return TRUE;
        case WM_NOTIFY: {
            auto* header = reinterpret_cast<NMHDR*>(lparam);
            // Notifications from other controls get the default handling.
            if (!header || header->idFrom != IDC_LIST) return FALSE;
            return listNotification(view, plugin, *header);
        }
        case WM_MOUSEMOVE:
            if (state && state->dragging) {
                POINT at{GET_X_LPARAM(lparam), GET_Y_LPARAM(lparam)};
                ClientToScreen(view, &at);
                dragMove(view, plugin, at);
            }
            return FALSE;
        case WM_LBUTTONUP:
            if (state && state->dragging) {
                state->dragging = false;
                ReleaseCapture();
                POINT at{GET_X_LPARAM(lparam), GET_Y_LPARAM(lparam)};
                ClientToScreen(view, &at);
                dragEnd(view, plugin, at);
            }
            return FALSE;
        case WM_CAPTURECHANGED:
            // Capture lost elsewhere ends the drag without a drop.
            if (state) state->dragging = false;
            return FALSE;
        case WM_DRAWITEM:
            if (state) state->skin.drawButton(*reinterpret_cast<const DRAWITEMSTRUCT*>(lparam));
            return TRUE;
        case WM_CTLCOLORDLG:
        case WM_CTLCOLORSTATIC:
        case WM_CTLCOLOREDIT:
            return state ? reinterpret_cast<INT_PTR>(state->skin.colourControl(reinterpret_cast<HDC>(wparam))) : FALSE;
        case WM_SIZE:
            if (state && wparam != SIZE_MINIMIZED) state->skin.resize(view);
            return FALSE;
        case WM_PAINT: {
            // The view draws nothing of its own; the player's border painter
            // draws over what the controls painted.
            PAINTSTRUCT paint;
            BeginPaint(view, &paint);
            EndPaint(view, &paint);
            if (state) state->skin.paintBorders(view);
            return TRUE;
        }
        case WM_DISPLAYCHANGE:
            if (state) state->skin.applyTo(listOf(view));
            return FALSE;
        case WM_DESTROY:
            close(view, plugin);
            return FALSE;
        case WM_NCDESTROY:
            // Freed last, after close has used the state at WM_DESTROY to give back the skin
            // handle.
            delete state;
            SetWindowLongPtrA(view, DWLP_USER, 0);
            return FALSE;
        default:
            return FALSE;
    }
}

// Every message of the view passes through guardedViewProc before viewBody sees it.
INT_PTR CALLBACK viewProc(HWND view, UINT message, WPARAM wparam, LPARAM lparam) {
    return guardedViewProc(view, message, wparam, lparam, viewBody);
}

}  // namespace

// Modeless, so it returns the window at once; `opening` may live on the stack because
// WM_INITDIALOG is sent during CreateDialogParam.
HWND openLibraryView(Plugin& plugin, int itemId, HWND parent) {
    Opening opening{itemId};
    // The root item has its own template; every other item uses the server one.
    int templateId = itemId == plugin.rootId() ? IDD_VIEW_ROOT : IDD_VIEW_SERVER;
    return CreateDialogParamA(plugin.host().instance(), MAKEINTRESOURCEA(templateId), parent, viewProc,
                              reinterpret_cast<LPARAM>(&opening));
}

}  // namespace svx::win32
