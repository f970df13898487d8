#pragma once
// Play URLs of the form http://[user:password@]host[:port]/path.
#include <optional>
#include <string>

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
// "download".
std::string downloadNameFor(const PlayUrl& url);

}  // namespace svx
