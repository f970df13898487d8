#pragma once
// The gate every modal dialog of the plug-in passes. Quit closes it: no
// dialog starts once quit has begun, and each one open then is ended (from
// its own thread's message loop), so quit never waits on a dialog that a
// user would have to close. It also puts each dialog procedure behind the
// exception boundary: a failing dialog is ended and the user told why.
//
// Threads: any; dialogs run on the thread that opened them.
#include <windows.h>

namespace svx::win32 {

// What DialogBoxParam gives for a dialog the gate ended or refused.
inline constexpr INT_PTR GATE_CLOSED = 0;

// Init: dialogs may open again (a plug-in quit and initialised again).
void openDialogGate();
// Quit: refuses every dialog from now on and ends those open. Any thread.
void closeDialogGate();
// False once quit has begun.
bool dialogsAllowed();

// The whole dialog procedure of a gated dialog: call it from the
// procedure given to DialogBoxParam with `body` as the dialog's own.
INT_PTR gatedDialogProc(HWND dialog, UINT message, WPARAM wparam, LPARAM lparam, DLGPROC body) noexcept;

}  // namespace svx::win32
