#pragma once
// The notice that a peer speaks a newer protocol, with a link to our page.
#include <windows.h>

namespace svx::win32 {

// Runs the notice modally; one at a time, later callers wait for it. Any thread.
void showProtocolOutOfDate(HINSTANCE instance, HWND owner);
// Closes an open notice (the plug-in is being unloaded). Any thread.
void cancelProtocolNotice();

}  // namespace svx::win32
