#pragma once
// The cover a folder holds beside its tracks: "cover", "folder" or "front"
// with ".jpg", ".jpeg" or ".png", in any case, in that order of names.
#include <string>

namespace svx {

// The path of the folder picture beside `trackPath`, or "" when there is none.
std::string folderPicturePath(const std::string& trackPath);

}  // namespace svx
