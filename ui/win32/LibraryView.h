#pragma once
// The library view: the child window the player shows for one of the
// plug-in's tree items. Window thread only.
#include <windows.h>

namespace svx::win32 {

class Plugin;

// Messages the fetch worker sends to the open view.
inline constexpr UINT VIEW_REFILTER = WM_USER + 2;  // 1026
inline constexpr UINT VIEW_CLEAR = WM_USER + 4;     // 1028
// Posted by the view worker: the rows are in the order the view asked for
// (wparam 0), or sorting failed (wparam 1 + its FailureCause).
inline constexpr UINT VIEW_ORDERED = WM_APP + 0x5F1;

// Creates the view of `itemId` (the root or a server item) as a child of
// `parent`; a server's view asks the fetch worker for its whole list.
HWND openLibraryView(Plugin& plugin, int itemId, HWND parent);

}  // namespace svx::win32
