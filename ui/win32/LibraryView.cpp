#include "LibraryView.h"

#include <cstdint>

#include "Plugin.h"
#include "resource.h"
#include "ui/StatusLine.h"

namespace svx::win32 {

namespace {

struct Opening {
    Plugin* plugin;
    int itemId;
};

void showCount(HWND view, const DisplayList& rows) {
    auto shown = rows.shownRows();
    std::int64_t seconds = 0;
    for (const ViewRecord& r : shown) seconds += r.length > 0 ? r.length : 0;
    SetDlgItemTextA(view, IDC_STATUS, searchStatusText(shown.size(), seconds, true).c_str());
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
