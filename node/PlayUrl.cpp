/*
 * Parses http play URLs into credentials, host, port and target, and picks the file name a
 * download is saved under. parsePlayUrl drops the scheme, cuts the target off at the first '/',
 * strips credentials up to the last '@', then hands the rest to splitHostPort, which checks the
 * port through parsePort. downloadNameFor reads only the parsed target.
 */
#include "node/PlayUrl.h"

#include <charconv>

namespace svx {

namespace {

// Fails unless the whole text is a number in 1..65535, so "", "80x" and "-1" all fail; `port` is
// left unchanged on failure.
bool parsePort(std::string_view text, int& port) {
    int v = 0;
    auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), v);
    if (ec != std::errc() || end != text.data() + text.size() || v < 1 || v > 65535) return false;
    port = v;
    return true;
}

}  // namespace

bool splitHostPort(const std::string& text, int defaultPort, std::string& host, int& port) {
    // The last ':' splits: "h:8080" gives host "h" and port 8080, and "h:" fails on the empty
    // port.
    auto colon = text.rfind(':');
    if (colon == std::string::npos) {
        host = text;
        port = defaultPort;
        return !host.empty();
    }
    host = text.substr(0, colon);
    return !host.empty() && parsePort(std::string_view(text).substr(colon + 1), port);
}

std::optional<PlayUrl> parsePlayUrl(const std::string& url) {
    const std::string scheme = "http://";
    if (url.compare(0, scheme.size(), scheme) != 0) return std::nullopt;
    std::string rest = url.substr(scheme.size());
    auto slash = rest.find('/');
    std::string authority = rest.substr(0, slash);
    PlayUrl out;
    out.target = slash == std::string::npos ? "/" : rest.substr(slash);
    // Credentials end at the last '@': a password may hold one.
    auto at = authority.rfind('@');
    if (at != std::string::npos) {
        std::string credentials = authority.substr(0, at);
        authority = authority.substr(at + 1);
        // The first ':' splits, so a password may hold ':'; with none, the password stays empty.
        auto colon = credentials.find(':');
        out.user = credentials.substr(0, colon);
        if (colon != std::string::npos) out.password = credentials.substr(colon + 1);
        out.hasCredentials = true;
    }
    if (!splitHostPort(authority, 80, out.host, out.port)) return std::nullopt;
    return out;
}

std::string downloadNameFor(const PlayUrl& url) {
    auto q = url.target.find('?');
    std::string path = url.target.substr(0, q);
    if (q != std::string::npos) {
        std::string query = url.target.substr(q + 1);
        std::size_t pos = 0;
        // Pairs are read in order, and the first "fn=" value without '/' that is not "." or ".."
        // wins as it stands: "?a=1&fn=x.mp3" gives "x.mp3".
        while (pos <= query.size()) {
            auto amp = query.find('&', pos);
            std::string pair = query.substr(pos, amp == std::string::npos ? std::string::npos : amp - pos);
            if (pair.rfind("fn=", 0) == 0 && pair.size() > 3) {
                std::string name = pair.substr(3);
                if (name.find('/') == std::string::npos && name != "." && name != "..") return name;
            }
            if (amp == std::string::npos) break;
            pos = amp + 1;
        }
    }
    auto last = path.rfind('/');
    std::string segment = last == std::string::npos ? path : path.substr(last + 1);
    // A target ending in '/', such as "/dir/", leaves an empty segment and gives "download".
    if (segment.empty() || segment == "." || segment == "..") return "download";
    return segment;
}

}  // namespace svx
