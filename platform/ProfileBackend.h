#pragma once
// What each target's profile source provides besides readProfileString:
// the write of an entry that writeProfileString has already checked, with
// the section and key trimmed of blanks. Not for use outside platform/.
#include <string>

namespace svx::profile_backend {

bool writeEntry(const std::string& section, const std::string& key, const std::string& value,
                const std::string& file);

}  // namespace svx::profile_backend
