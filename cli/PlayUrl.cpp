/*
 * Parses http URLs and HOST[:PORT] text and derives download file names from them. parsePlayUrl
 * strips the scheme, takes the path and any credentials, and hands the authority to splitHostPort.
 * downloadNameFor and trackFileName take names from the "fn" query parameter via fetchTokenOf, and
 * every name passes through safeFileName.
 */
#include "cli/PlayUrl.h"

#include <charconv>

namespace svx {

namespace {

bool parsePort(std::string_view text, int& port) {
    int v = 0;
    auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), v);
    // The number must fill the whole text and lie in 1..65535: "8080x", "", "0" and "70000" are
    // refused.
    if (ec != std::errc() || end != text.data() + text.size() || v < 1 || v > 65535) return false;
    port = v;
    return true;
}

}  // namespace

bool splitHostPort(const std::string& text, int defaultPort, std::string& host, int& port) {
    // Splits at the last ':', so "host:" fails on its empty port and "host:8080" gives port 8080.
    auto colon = text.rfind(':');
    if (colon == std::string::npos) {
        host = text;
        port = defaultPort;
        // With no colon, only empty text is refused.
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
        // User and password split at the first ':', so "a:b:c@h" gives user "a" and password
        // "b:c".
        auto colon = credentials.find(':');
        out.user = credentials.substr(0, colon);
        if (colon != std::string::npos) out.password = credentials.substr(colon + 1);
        out.hasCredentials = true;
    }
    // An authority with no port gets 80.
    if (!splitHostPort(authority, 80, out.host, out.port)) return std::nullopt;
    return out;
}

std::string fetchTokenOf(const PlayUrl& url) {
    auto q = url.target.find('?');
    if (q == std::string::npos) return "";
    std::string query = url.target.substr(q + 1);
    std::size_t pos = 0;
    // "<=" lets a trailing empty pair after a final '&' be looked at; the first pair starting
    // "fn=" wins, e.g. "a=1&fn=x.mp3" gives "x.mp3".
    while (pos <= query.size()) {
        auto amp = query.find('&', pos);
        std::string pair = query.substr(pos, amp == std::string::npos ? std::string::npos : amp - pos);
        if (pair.rfind("fn=", 0) == 0) return pair.substr(3);
        if (amp == std::string::npos) break;
        pos = amp + 1;
    }
    return "";
}

std::string safeFileName(std::string name) {
    for (char& c : name) {
        unsigned char u = static_cast<unsigned char>(c);
        if (c == '/' || u < 0x20 || u == 0x7F) c = '_';
    }
    if (!name.empty() && name[0] == '.') name[0] = '_';
    return name;
}

std::string downloadNameFor(const PlayUrl& url) {
    std::string name = fetchTokenOf(url);
    // A token holding '/' or being "." or ".." is passed over for the path's last segment.
    if (!name.empty() && name.find('/') == std::string::npos && name != "." && name != "..")
        return safeFileName(name);
    // The query is cut off first, e.g. "/music/a.mp3?x" gives "a.mp3", while "/" or "/x/.." gives
    // "download".
    std::string path = url.target.substr(0, url.target.find('?'));
    auto last = path.rfind('/');
    std::string segment = last == std::string::npos ? path : path.substr(last + 1);
    if (segment.empty() || segment == "." || segment == "..") return "download";
    return safeFileName(segment);
}

std::string trackFileName(const MediaItem& item) {
    std::string token;
    if (auto url = parsePlayUrl(item.location)) token = fetchTokenOf(*url);
    auto safe = [](std::string text) { return safeFileName(std::move(text)); };
    if (item.title.empty()) return token.empty() ? "download" : safe(token);
    std::string base = item.artist.empty() ? item.title : item.artist + " - " + item.title;
    constexpr std::size_t MAX_BASE = 200;
    if (base.size() > MAX_BASE) {
        std::size_t cut = MAX_BASE;
        // Not inside a UTF-8 sequence: back up over continuation bytes.
        while (cut > 0 && (static_cast<unsigned char>(base[cut]) & 0xC0) == 0x80) --cut;
        base.resize(cut);
    }
    // The extension runs from the token's last dot: "t.flac" gives ".flac", and a token with no
    // dot adds none.
    auto dot = token.rfind('.');
    std::string extension = dot == std::string::npos ? "" : token.substr(dot);
    return safe(base + extension);
}

}  // namespace svx
