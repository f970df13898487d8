#pragma once
// The system's text for a Windows error code, without its trailing period
// and line break, or "Error N" when the system has none.
#include <windows.h>

#include <string>

namespace svx::win32 {

inline std::string systemErrorText(DWORD err) {
    char text[512];
    DWORD n = FormatMessageA(FORMAT_MESSAGE_FROM_SYSTEM | FORMAT_MESSAGE_IGNORE_INSERTS, nullptr, err, 0, text,
                             sizeof text, nullptr);
    while (n > 0 && (text[n - 1] == '\r' || text[n - 1] == '\n' || text[n - 1] == ' ' || text[n - 1] == '.')) --n;
    if (n == 0) return "Error " + std::to_string(err);
    return std::string(text, n);
}

}  // namespace svx::win32
