#pragma once
// The notice that a shared playlist needs a name.
#include <windows.h>

namespace svx::win32 {

// Runs the notice modally, owned by `owner`. Window thread.
void showPlaylistNameNotice(HINSTANCE instance, HWND owner);

}  // namespace svx::win32
