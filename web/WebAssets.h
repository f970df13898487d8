#pragma once
// The page's files, built into the program compressed (zlib format): the
// generated WebAssets.cpp holds them (web/tools/embed_assets.cpp writes it
// at build time from web/page/). Any thread.
#include <cstddef>
#include <string_view>

namespace svx {

struct WebAsset {
    const char* path;  // "index.html", "app.js", ...
    const char* type;  // its Content-Type
    const unsigned char* data;
    std::size_t packedSize;
};

// The file at `path` (without the leading '/'), or null. Only these files
// are ever served: a path names one of them or nothing.
const WebAsset* findWebAsset(std::string_view path);

}  // namespace svx
