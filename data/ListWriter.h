#pragma once
// Writes list entries: the body format of the list file and of playlist files.
//
// An entry is the token, ':', then title, artist and album, each
// percent-encoded and followed by ':'. There is no header, count or line
// break; the next entry starts right after the album's ':'.
#include <string>
#include <string_view>

#include "platform/Stream.h"

namespace svx {

// Appends one entry to `body`. The token is written raw (it is made of
// letters, digits and an extension); an empty field travels as an encoded
// space. Throws StreamError when `body` does.
void writeListEntry(OutStream& body, const std::string& token, std::string_view title,
                    std::string_view artist, std::string_view album);

}  // namespace svx
