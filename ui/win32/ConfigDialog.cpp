/*
 * Runs the plug-in's modal configuration dialog: runConfigDialog passes a ConfigState on its stack
 * through DialogBoxParam, configProc sends every message through gatedDialogProc, and configBody
 * hands each one to a helper. openDialog copies the settings form into the controls and fills both
 * lists, and OK collects the controls again. The `changed` flag is set only by the user's clicks
 * and edits, and it decides whether OK writes the file and restarts the node. Servers are added or
 * removed straight on the node and their list is refilled at once. A playlist removal goes through
 * the plug-in, and its list is refilled only when PLAYLISTS_CHANGED arrives.
 */
#include "ConfigDialog.h"

#include <commctrl.h>

#include <exception>
#include <string>

#include "DialogGate.h"
#include "Plugin.h"
#include "resource.h"
#include "ui/ConfigForm.h"

namespace svx::win32 {

namespace {

// Width given to the single column of each list.
constexpr int COLUMN_WIDTH = 128;
// Command id of the popup's only item; with TPM_RETURNCMD, TrackPopupMenu returns it, or 0 when
// the menu is dismissed.
constexpr UINT_PTR CMD_REMOVE = 1;

// The playlist list is filled again once a removal, on the keeper thread,
// has been done.
constexpr UINT PLAYLISTS_CHANGED = WM_APP + 0x5C1;

// One open dialog's state; lives on runConfigDialog's stack.
struct ConfigState {
    PluginNode* node;
    Plugin* plugin;
    // Read by saveAndClose: while false, OK neither writes the file nor restarts the node.
    bool changed = false;  // window thread
};

// Texts longer than 255 characters are cut; a missing control leaves the zeroed buffer, giving "".
std::string textOf(HWND dialog, int id) {
    char text[256] = {};
    GetDlgItemTextA(dialog, id, text, sizeof text);
    return text;
}

// A third, indeterminate state counts as unticked.
bool ticked(HWND dialog, int id) { return IsDlgButtonChecked(dialog, id) == BST_CHECKED; }

void tick(HWND dialog, int id, bool on) { CheckDlgButton(dialog, id, on ? BST_CHECKED : BST_UNCHECKED); }

// Only the password and contact boxes follow the password tick; the network password box stays
// enabled either way.
void enablePasswordBoxes(HWND dialog, bool on) {
    EnableWindow(GetDlgItem(dialog, IDC_CFG_PASSWORD), on);
    EnableWindow(GetDlgItem(dialog, IDC_CFG_CONTACT), on);
}

// Inserts at index 0, so the one call per list in openDialog gives that list its only column.
void addColumn(HWND list, const char* title) {
    LVCOLUMNA column{};
    column.mask = LVCF_TEXT | LVCF_WIDTH;
    column.cx = COLUMN_WIDTH;
    column.pszText = const_cast<char*>(title);
    ListView_InsertColumn(list, 0, &column);
}

// The list view keeps its own copy of the text, so `text` need only live for the call; `data`
// becomes the row's item data (0 for servers, an owned id for playlists).
void insertRow(HWND list, const std::string& text, LPARAM data) {
    LVITEMA row{};
    row.mask = LVIF_TEXT | LVIF_PARAM;
    row.iItem = 0;  // each row goes on top: the newest shows first
    row.pszText = const_cast<char*>(text.c_str());
    row.lParam = data;
    ListView_InsertItem(list, &row);
}

// Because each insert goes on top, the node's last server ends up as the first row.
void fillServers(HWND dialog, const PluginNode& node) {
    HWND list = GetDlgItem(dialog, IDC_CFG_SERVERS);
    ListView_DeleteAllItems(list);
    for (const auto& server : node.manualServers()) insertRow(list, server, 0);
}

// Each playlist row owns a copy of the id as its item data.
void freePlaylistIds(HWND list) {
    // Only deletes the ids; fillPlaylists empties the list right after, so no row is left holding
    // a freed id for a later pass to delete again.
    const int count = ListView_GetItemCount(list);
    for (int i = 0; i < count; ++i) {
        LVITEMA row{};
        row.mask = LVIF_PARAM;
        row.iItem = i;
        if (ListView_GetItem(list, &row)) delete reinterpret_cast<std::string*>(row.lParam);
    }
}

// The ids are freed before DeleteAllItems, which drops the only pointers to them.
void fillPlaylists(HWND dialog, const PluginNode& node) {
    HWND list = GetDlgItem(dialog, IDC_CFG_PLAYLISTS);
    freePlaylistIds(list);
    ListView_DeleteAllItems(list);
    for (const auto& playlist : node.sharedPlaylists())
        insertRow(list, playlist.name, reinterpret_cast<LPARAM>(new std::string(playlist.id)));
}

// The node's settings file is the one source: what the form reads from it is what the controls
// show.
void openDialog(HWND dialog, ConfigState& state) {
    const auto form = readConfigForm(state.node->settingsFile());
    tick(dialog, IDC_CFG_SELF_IN_SUPER_LIST, form.selfInSuperList);
    SetDlgItemTextA(dialog, IDC_CFG_FRIENDLY_NAME, form.friendlyname.c_str());
    tick(dialog, IDC_CFG_PASSWORD_ENABLED, form.passwordEnabled);
    // Greys the password boxes to match the tick before any click can change it.
    enablePasswordBoxes(dialog, form.passwordEnabled);
    SetDlgItemTextA(dialog, IDC_CFG_PASSWORD, form.password.c_str());
    SetDlgItemTextA(dialog, IDC_CFG_NETWORK_PASSWORD, form.networkPassword.c_str());
    tick(dialog, IDC_CFG_IGNORE_UNKNOWN, form.ignoreUnAuthorisedServers);
    tick(dialog, IDC_CFG_ALLOW_DUPLICATES, form.ignoreDuplicateRemoteItems);
    SetDlgItemTextA(dialog, IDC_CFG_CONTACT, form.contact.c_str());
    // Filling the edits above reported changes; the user has made none yet.
    state.changed = false;

    addColumn(GetDlgItem(dialog, IDC_CFG_SERVERS), "Address");
    fillServers(dialog, *state.node);
    addColumn(GetDlgItem(dialog, IDC_CFG_PLAYLISTS), "Playlist");
    // The ids allocated here are freed on the next refill or on WM_DESTROY.
    fillPlaylists(dialog, *state.node);
}

// With nothing changed, OK only ends the dialog.
void saveAndClose(HWND dialog, ConfigState& state) {
    if (state.changed) {
        // Every field is read back from its control, changed or not, so the written form is
        // complete.
        ConfigForm form;
        form.friendlyname = textOf(dialog, IDC_CFG_FRIENDLY_NAME);
        form.selfInSuperList = ticked(dialog, IDC_CFG_SELF_IN_SUPER_LIST);
        form.passwordEnabled = ticked(dialog, IDC_CFG_PASSWORD_ENABLED);
        form.password = textOf(dialog, IDC_CFG_PASSWORD);
        form.networkPassword = textOf(dialog, IDC_CFG_NETWORK_PASSWORD);
        form.ignoreUnAuthorisedServers = ticked(dialog, IDC_CFG_IGNORE_UNKNOWN);
        form.ignoreDuplicateRemoteItems = ticked(dialog, IDC_CFG_ALLOW_DUPLICATES);
        form.contact = textOf(dialog, IDC_CFG_CONTACT);
        // A failed write is only logged; the node is still restarted and the dialog still ends.
        if (!writeConfigForm(form, state.node->settingsFile()))
            state.node->logError("Error writing settings: " + state.node->settingsFile());
        // On the keeper thread: stopping waits for node threads that send
        // to the player's windows, which this thread goes on answering.
        state.plugin->restartNode();
    }
    // Result 1 sets a plain OK apart from GATE_CLOSED (0), which the gate gives when it ends the
    // dialog.
    EndDialog(dialog, 1);
}

// An empty box does nothing and is left as it is; otherwise the server is added, the list
// refilled, the servers checked and the box cleared.
void addServer(HWND dialog, ConfigState& state) {
    const std::string address = textOf(dialog, IDC_CFG_SERVER_ADDRESS);
    if (address.empty()) return;
    state.node->addManualServer(address, true);
    fillServers(dialog, *state.node);
    state.node->checkManualServers();
    SetDlgItemTextA(dialog, IDC_CFG_SERVER_ADDRESS, "");
}

// `at` is WM_CONTEXTMENU's lParam in screen coordinates; the casts through short keep negative
// positions, so a low word of 0xFFF6 gives x = -10.
bool chooseRemove(HWND dialog, LPARAM at) {
    POINT p{static_cast<short>(LOWORD(at)), static_cast<short>(HIWORD(at))};
    if (at == -1) GetCursorPos(&p);  // from the keyboard
    HMENU menu = CreatePopupMenu();
    AppendMenuA(menu, MF_STRING, CMD_REMOVE, "&Remove");
    // TPM_RETURNCMD makes the call return the choice instead of posting WM_COMMAND, so configBody
    // never sees CMD_REMOVE.
    const auto chosen = TrackPopupMenu(menu, TPM_RETURNCMD | TPM_RIGHTBUTTON, p.x, p.y, 0, dialog, nullptr);
    DestroyMenu(menu);
    // A dismissed menu gives 0, which never matches CMD_REMOVE.
    return chosen == static_cast<BOOL>(CMD_REMOVE);
}

// The servers list is asked first: when both lists have a focused row, only the server can be
// removed.
void contextMenu(HWND dialog, LPARAM at, ConfigState& state) {
    HWND servers = GetDlgItem(dialog, IDC_CFG_SERVERS);
    HWND playlists = GetDlgItem(dialog, IDC_CFG_PLAYLISTS);
    // The focused row counts, wherever the click was.
    if (int row = ListView_GetNextItem(servers, -1, LVNI_FOCUSED); row >= 0) {
        // A dismissed menu leaves both lists and the node unchanged.
        if (!chooseRemove(dialog, at)) return;
        char text[256] = {};
        // The row's text is the server exactly as the node listed it, so it names the one to
        // remove.
        ListView_GetItemText(servers, row, 0, text, sizeof text);
        state.node->removeManualServer(text);
        state.node->checkManualServers();
        fillServers(dialog, *state.node);
    } else if (int prow = ListView_GetNextItem(playlists, -1, LVNI_FOCUSED); prow >= 0) {
        if (!chooseRemove(dialog, at)) return;
        LVITEMA row{};
        row.mask = LVIF_PARAM;
        row.iItem = prow;
        if (!ListView_GetItem(playlists, &row) || !row.lParam) return;
        // Copied out, because the refill that PLAYLISTS_CHANGED starts frees the row's string.
        const std::string id = *reinterpret_cast<std::string*>(row.lParam);
        // The node restarts on the keeper thread; the list follows when it has.
        state.plugin->removeSharedPlaylist(id, [dialog] { PostMessageA(dialog, PLAYLISTS_CHANGED, 0, 0); });
    }
}

// The state stays null until WM_INITDIALOG stores it, so each later case checks it first.
INT_PTR CALLBACK configBody(HWND dialog, UINT message, WPARAM wparam, LPARAM lparam) {
    auto* state = reinterpret_cast<ConfigState*>(GetWindowLongPtrA(dialog, DWLP_USER));
    switch (message) {
        case WM_INITDIALOG:
            // Stored before openDialog runs, because filling its edits sends EN_CHANGE back here;
            // those messages find the state and set `changed`, which openDialog then clears.
            SetWindowLongPtrA(dialog, DWLP_USER, lparam);
            openDialog(dialog, *reinterpret_cast<ConfigState*>(lparam));
            return TRUE;
        case WM_DESTROY:
            // The list still exists at this point, because child controls are destroyed after the
            // dialog's own WM_DESTROY; its rows then go with the control.
            freePlaylistIds(GetDlgItem(dialog, IDC_CFG_PLAYLISTS));
            return FALSE;
        case WM_CONTEXTMENU:
            if (state) contextMenu(dialog, lparam, *state);
            return TRUE;
        case PLAYLISTS_CHANGED:
            // Posted by the playlist removal's callback; the list is rebuilt from the node's
            // playlists as they are now.
            if (state) fillPlaylists(dialog, *state->node);
            return TRUE;
        case WM_COMMAND: {
            if (!state) return FALSE;
            const int id = LOWORD(wparam), code = HIWORD(wparam);
            switch (id) {
                case IDOK:
                    saveAndClose(dialog, *state);
                    return TRUE;
                // Escape and the close box send IDCANCEL; handling it without ending the dialog
                // keeps it open.
                case IDCANCEL:
                    return TRUE;  // "OK" is the only way out
                case IDC_CFG_UPDATE_MEDIA:
                    // Rescans without closing the dialog, and nothing is marked changed.
                    state->plugin->rescanNode();
                    return TRUE;
                case IDC_CFG_ADD_SERVER:
                    addServer(dialog, *state);
                    return TRUE;
                case IDC_CFG_PASSWORD_ENABLED:
                    // Only a click counts; other notifications from the box leave `changed` alone.
                    if (code == BN_CLICKED) {
                        enablePasswordBoxes(dialog, ticked(dialog, IDC_CFG_PASSWORD_ENABLED));
                        state->changed = true;
                    }
                    return TRUE;
                case IDC_CFG_SELF_IN_SUPER_LIST:
                case IDC_CFG_ALLOW_DUPLICATES:
                case IDC_CFG_IGNORE_UNKNOWN:
                    if (code == BN_CLICKED) state->changed = true;
                    return TRUE;
                case IDC_CFG_FRIENDLY_NAME:
                case IDC_CFG_PASSWORD:
                case IDC_CFG_NETWORK_PASSWORD:
                case IDC_CFG_CONTACT:
                    // Only a text change counts, not focus notifications.
                    if (code == EN_CHANGE) state->changed = true;
                    return TRUE;
                default:
                    return FALSE;
            }
        }
        default:
            return FALSE;
    }
}


// Given to DialogBoxParam so that the gate admits, ends or guards the dialog before configBody
// sees a message.
INT_PTR CALLBACK configProc(HWND dialog, UINT message, WPARAM wparam, LPARAM lparam) {
    return gatedDialogProc(dialog, message, wparam, lparam, configBody);
}

}  // namespace

// Returns at once once quit has begun; otherwise it blocks until the dialog is destroyed, so
// `state` outlives every message that uses it.
void runConfigDialog(HINSTANCE instance, HWND owner, PluginNode& node, Plugin& plugin) {
    if (!dialogsAllowed()) return;
    // `changed` starts false.
    ConfigState state{&node, &plugin};
    DialogBoxParamA(instance, MAKEINTRESOURCEA(IDD_CONFIG), owner, configProc, reinterpret_cast<LPARAM>(&state));
}

}  // namespace svx::win32
