#pragma once
// Private-profile (INI) access with the Windows semantics the settings rely
// on: a missing file, section or key gives the default; section and key
// names match without regard to case; blanks around keys and values are
// dropped, and a value in matching quotes loses them; texts come back
// through a 255-byte buffer, so at most 254 bytes survive; integers are
// decimal (optional sign, then the leading digits): an absent key or empty
// value gives the default, a present value without digits gives 0.
//
// On Windows the system's profile functions do the reading and writing, so
// a file shared with the host is changed only where a key changes; the
// POSIX build reads and writes the file itself. The file is named by a path
// with a folder in it; a bare name is taken in the current folder.
//
// Any thread; writes within the process are serialised.
#include <string>

namespace svx {

inline constexpr int PROFILE_TEXT_BUFFER = 255;

std::string readProfileString(const std::string& section, const std::string& key,
                              const std::string& defaultValue, const std::string& file);
int readProfileInt(const std::string& section, const std::string& key, int defaultValue,
                   const std::string& file);
// Writes key=value into the section, creating the file and the section as
// needed and keeping every other entry (on POSIX every other line, the file
// rewritten with CR LF line ends and replaced atomically). Returns false on
// failure, and for a section, key or value that could not be read back as
// written (line ends, a '=' in the key, ...).
bool writeProfileString(const std::string& section, const std::string& key, const std::string& value,
                        const std::string& file);

}  // namespace svx
