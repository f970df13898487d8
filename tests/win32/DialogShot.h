#pragma once
// Pictures of the plug-in's dialogs for the README, taken while a probe
// holds them open.
#include <windows.h>

#include <string>

namespace svx::wintest {

// Saves `window` as NAME.bmp in the folder SELVIX_SCREENSHOT_DIR names;
// does nothing when it is unset. Host thread.
void saveDialogShot(HWND window, const std::string& name);

}  // namespace svx::wintest
