#pragma once
// The notice that a peer speaks a newer protocol, with a link to our page.
#include <windows.h>

namespace svx::win32 {

// Runs the notice modally; while one is open, further calls return at once,
// as do all once quit has begun (quit closes an open one). Any thread.
void showProtocolOutOfDate(HINSTANCE instance, HWND owner);

}  // namespace svx::win32
