/*
 * Finds the picture file that sits beside a track. The folder is taken from the track path, its
 * entries are read in one pass, and each entry name is tested against every name and extension
 * pair. A match gets a rank, name first and extension second, and only a regular file with a lower
 * rank than the best so far replaces it. The result is "" when the folder cannot be opened or
 * nothing matches.
 */
#include "library/FolderPicture.h"

#include <dirent.h>
#include <sys/stat.h>

#include <array>
#include <memory>
#include <string_view>

#include "data/TextMap.h"

namespace svx {

std::string folderPicturePath(const std::string& trackPath) {
    std::size_t slash = trackPath.rfind('/');
    // Examples: "/music/a.mp3" gives "/music", "/a.mp3" gives "/" because the slash is at 0, and
    // "a.mp3" gives ".".
    std::string folder = slash == std::string::npos ? "." : trackPath.substr(0, slash == 0 ? 1 : slash);
    std::unique_ptr<DIR, int (*)(DIR*)> dir(::opendir(folder.c_str()), ::closedir);
    if (!dir) return "";
    constexpr std::array<std::string_view, 3> NAMES{"cover", "folder", "front"};
    constexpr std::array<std::string_view, 3> EXTENSIONS{".jpg", ".jpeg", ".png"};
    std::string found;
    // This starts at 9, one past the highest rank of 8, so any first match is taken.
    std::size_t foundRank = NAMES.size() * EXTENSIONS.size();
    // One pass over the folder; the caller keeps the answer per folder.
    while (dirent* entry = ::readdir(dir.get())) {
        std::string_view name = entry->d_name;
        for (std::size_t n = 0; n < NAMES.size(); ++n) {
            for (std::size_t e = 0; e < EXTENSIONS.size(); ++e) {
                // The length test is cheap and rules out most names before any comparison of text.
                if (name.size() != NAMES[n].size() + EXTENSIONS[e].size()) continue;
                if (!equalsIgnoreCase(name.substr(0, NAMES[n].size()), NAMES[n]) ||
                    !equalsIgnoreCase(name.substr(NAMES[n].size()), EXTENSIONS[e]))
                    continue;
                // Example: "Folder.PNG" is n=1 and e=2, so rank 5. It beats "front.jpg" at 6 but
                // loses to "cover.jpeg" at 1.
                std::size_t rank = n * EXTENSIONS.size() + e;
                // A regular file only: a FIFO would hang the read, a device never end.
                struct stat st;
                std::string path = folder + "/" + std::string(name);
                // The rank is tested first, so stat runs only for an entry that would win.
                if (rank < foundRank && ::stat(path.c_str(), &st) == 0 && S_ISREG(st.st_mode)) {
                    foundRank = rank;
                    found = std::move(path);
                }
            }
        }
    }
    return found;
}

}  // namespace svx
