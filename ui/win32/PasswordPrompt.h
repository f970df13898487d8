#pragma once
// The prompt for a peer's password, raised when a peer refuses a fetch.
#include <windows.h>

#include <string>

#include "core/NodeRecord.h"

namespace svx::win32 {

// Runs the prompt modally, owned by `owner`; the text typed, "" for none.
// Any thread; one prompt at a time.
std::string askForPassword(HINSTANCE instance, HWND owner, const NodeRecord& node);
// Closes an open prompt as if dismissed (the plug-in is being unloaded).
// Any thread.
void cancelPasswordPrompt();

}  // namespace svx::win32
