#pragma once
// One shared track as it travels between nodes, and an owning list of them.
#include <string>
#include <vector>

namespace svx {

// On the sharing side `location` is the local file name; on the receiving
// side it is the fetch URL (URL prefix followed by the file token). Texts are
// bytes in the sharing node's code page; nothing is converted.
struct MediaItem {
    std::string location;
    std::string title;
    std::string artist;
    std::string album;
};

// Items in list-body order; the list owns its items.
using ItemList = std::vector<MediaItem>;

}  // namespace svx
