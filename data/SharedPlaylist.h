#pragma once
// One shared playlist of a node, as its details name it and its index file
// keeps it.
#include <string>

namespace svx {

struct SharedPlaylist {
    std::string id;  // four letters, unique, case-sensitive
    std::string name;
};

}  // namespace svx
