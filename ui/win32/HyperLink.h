#pragma once
// A static control of a dialog made into a link: blue, underlined, and a
// click opens its address with the shell.
#include <windows.h>

namespace svx::win32 {

// Sets the control's text to `address` and makes it a link. Making the same
// control a link again only replaces the address. Window thread of `dialog`.
void makeLink(HWND dialog, int controlId, const char* address);

}  // namespace svx::win32
