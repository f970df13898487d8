// Profile access on Windows: the system's profile functions, which change a
// file shared with the host only where a key changes and serialise writers.
#include <windows.h>

#include "platform/Profile.h"
#include "platform/ProfileBackend.h"

namespace svx {

namespace {

// The system looks for a bare file name in the Windows folder; the node
// means the current one, as on POSIX.
std::string located(const std::string& file) {
    if (file.find_first_of("\\/:") != std::string::npos) return file;
    return ".\\" + file;
}

}  // namespace

std::string readProfileString(const std::string& section, const std::string& key,
                              const std::string& defaultValue, const std::string& file) {
    char text[PROFILE_TEXT_BUFFER];
    DWORD n = GetPrivateProfileStringA(section.c_str(), key.c_str(), defaultValue.c_str(), text, sizeof text,
                                       located(file).c_str());
    return std::string(text, n);
}

bool profile_backend::writeEntry(const std::string& section, const std::string& key, const std::string& value,
                                 const std::string& file) {
    return WritePrivateProfileStringA(section.c_str(), key.c_str(), value.c_str(), located(file).c_str()) != FALSE;
}

}  // namespace svx
