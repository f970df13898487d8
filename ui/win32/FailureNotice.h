#pragma once
// Tells the user in words that something of the plug-in failed ("Not enough
// memory to show this dialog"), in a small modal notice of our own. At most
// one is shown at a time; others are only logged. None once quit has begun.
// Any thread.
#include <windows.h>

namespace svx::win32 {

void showFailureNotice(HWND owner, const char* words) noexcept;

}  // namespace svx::win32
