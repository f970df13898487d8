#pragma once
// The library view's exception boundary: every message of the view runs
// behind the guard under the operation it stands for (open, filter, sort,
// play, drag), and a failure shows in the view's status line in words
// ("Not enough memory to sort this list") instead of reaching user32.
// Window thread.
#include <windows.h>

#include "ui/FailureText.h"

namespace svx::win32 {

// The operation a message of the view stands for.
GuardedOperation viewOperationOf(UINT message, WPARAM wparam, LPARAM lparam);

// The view's whole dialog procedure, with `body` as its own.
INT_PTR guardedViewProc(HWND view, UINT message, WPARAM wparam, LPARAM lparam, DLGPROC body) noexcept;

}  // namespace svx::win32
