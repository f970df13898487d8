#include "LibraryView.h"

#include <cstdio>

#include "Plugin.h"
#include "resource.h"

namespace svx::win32 {

namespace {

struct Opening {
    Plugin* plugin;
    int itemId;
};

// "%d items [h:mm:ss]" over the rows shown.
void showCount(HWND view, const DisplayList& rows) {
    auto shown = rows.shownRows();
    long long seconds = 0;
    for (const ViewRecord& r : shown) seconds += r.length > 0 ? r.length : 0;
    char text[96];
    std::snprintf(text, sizeof text, "%d items [%lld:%02lld:%02lld]", static_cast<int>(shown.size()),
                  seconds / 3600, seconds / 60 % 60, seconds % 60);
    SetDlgItemTextA(view, IDC_STATUS, text);
}

INT_PTR CALLBACK viewProc(HWND view, UINT message, WPARAM, LPARAM lparam) {
    Plugin& plugin = Plugin::instance();
    switch (message) {
        case WM_INITDIALOG: {
            auto* opening = reinterpret_cast<const Opening*>(lparam);
            plugin.setView(view);
            plugin.rows().clear();
            if (opening->itemId != 0 && opening->itemId != plugin.rootId()) plugin.fetchAllOf(opening->itemId);
            return FALSE;
        }
        case VIEW_REFILTER:
            plugin.rows().refilter();
            showCount(view, plugin.rows());
            return TRUE;
        case VIEW_CLEAR:
            plugin.rows().clear();
            return TRUE;
        case WM_DESTROY:
            plugin.rows().clear();
            plugin.forgetView(view);
            return FALSE;
        default:
            return FALSE;
    }
}

}  // namespace

HWND openLibraryView(Plugin& plugin, int itemId, HWND parent) {
    Opening opening{&plugin, itemId};
    int templateId = itemId == plugin.rootId() ? IDD_VIEW_ROOT : IDD_VIEW_SERVER;
    return CreateDialogParamA(plugin.host().instance(), MAKEINTRESOURCEA(templateId), parent, viewProc,
                              reinterpret_cast<LPARAM>(&opening));
}

}  // namespace svx::win32
