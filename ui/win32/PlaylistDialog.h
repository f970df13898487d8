#pragma once
// The "Vorov Playlist" dialog that names a playlist being shared.
#include <windows.h>

#include <string>

namespace svx::win32 {

// Runs the dialog modally. True with the name on "OK" (an empty name is
// refused with a notice and the dialog stays open); false on "Cancel".
// Window thread.
bool askPlaylistName(HINSTANCE instance, HWND owner, std::string& name);

}  // namespace svx::win32
