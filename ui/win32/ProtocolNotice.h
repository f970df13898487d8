#pragma once
// The notice that a peer speaks a newer protocol, with a link to our page.
#include <windows.h>

namespace svx::win32 {

// Runs the notice modally; while one is open, further calls return at once. Any thread.
void showProtocolOutOfDate(HINSTANCE instance, HWND owner);
// Closes an open notice (the plug-in is being unloaded). Any thread.
void cancelProtocolNotice();

}  // namespace svx::win32
