#pragma once
// Play URLs of the form http://[user:password@]host[:port]/path.
#include <optional>
#include <string>

#include "data/MediaItem.h"

namespace svx {

struct PlayUrl {
    std::string user;
    std::string password;
    bool hasCredentials = false;
    std::string host;
    int port = 80;
    std::string target;  // path and query, starting with '/'
};

// Parses an http URL; nullopt when it is not one. A port outside 1..65535
// is refused.
std::optional<PlayUrl> parsePlayUrl(const std::string& url);

// "HOST[:PORT]" with PORT defaulting to `defaultPort`; false on a bad port.
bool splitHostPort(const std::string& text, int defaultPort, std::string& host, int& port);

// The file name a download of `url` is saved under: the fetch token (the
// "fn" parameter) when there is one, else the last path segment, else
// "download"; made safe by safeFileName.
std::string downloadNameFor(const PlayUrl& url);

// `name` as a file name in the current folder: '/' and control
// characters become '_', and so does a leading '.' (no hidden files, no
// "..").
std::string safeFileName(std::string name);

// The "fn" parameter of the URL's query, "" when there is none.
std::string fetchTokenOf(const PlayUrl& url);

// The name a track of a peer's list is saved under: "ARTIST - TITLE.EXT",
// or "TITLE.EXT" without an artist, EXT being the extension of its fetch
// token. '/' and control characters become '_', a leading '.' too, bytes
// that are not UTF-8 are kept; at most 200 bytes before the extension.
// The token itself when the title is empty.
std::string trackFileName(const MediaItem& item);

}  // namespace svx
