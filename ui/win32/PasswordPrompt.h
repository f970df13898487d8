#pragma once
// The prompt for a peer's password, raised when a peer refuses a fetch.
#include <windows.h>

#include <optional>
#include <string>

#include "data/NodeRecord.h"

namespace svx::win32 {

// Runs the prompt modally, owned by `owner`: the text given with "OK" (maybe
// ""), or with Escape when something was typed; nothing when the prompt was
// dismissed empty, closed by quit, or not shown because quit has begun.
// Any thread; one prompt at a time.
std::optional<std::string> askForPassword(HINSTANCE instance, HWND owner, const NodeRecord& node);

}  // namespace svx::win32
