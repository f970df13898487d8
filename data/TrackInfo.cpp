#include "data/TrackInfo.h"

#include <charconv>
#include <vector>

#include <zlib.h>

#include "data/Compression.h"
#include "data/FieldCodec.h"

namespace svx {

// One line a track: token, track, disc, year, duration in ms, art key and
// genre (percent-encoded), separated by tabs. Tokens and keys never hold a
// tab or a line break; the genre is encoded, so no field can.
namespace {

constexpr std::size_t MAX_TOKEN = 64;
constexpr std::size_t MAX_GENRE = 128;
// The longest line worth reading: the fields above at their widest.
constexpr std::size_t MAX_LINE = MAX_TOKEN + 6 * 6 + 10 + 64 + 3 * MAX_GENRE + 16;

bool isTokenText(std::string_view s) {
    if (s.empty() || s.size() > MAX_TOKEN) return false;
    for (char c : s) {
        bool ok = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '.';
        if (!ok) return false;
    }
    return true;
}

template <typename T>
bool parseNumber(std::string_view s, T& out) {
    if (s.empty() || s.size() > 10) return false;
    for (char c : s)
        if (c < '0' || c > '9') return false;
    auto [end, ec] = std::from_chars(s.data(), s.data() + s.size(), out);
    return ec == std::errc() && end == s.data() + s.size();
}

std::optional<std::pair<std::string, TrackInfo>> parseLine(std::string_view line) {
    std::string_view f[7];
    std::size_t n = 0;
    while (n < 7) {
        std::size_t tab = line.find('\t');
        if (n == 6) {
            if (tab != std::string_view::npos) return std::nullopt;
            f[n++] = line;
            break;
        }
        if (tab == std::string_view::npos) return std::nullopt;
        f[n++] = line.substr(0, tab);
        line.remove_prefix(tab + 1);
    }
    TrackInfo info;
    if (!isTokenText(f[0])) return std::nullopt;
    if (!parseNumber(f[1], info.track) || !parseNumber(f[2], info.disc) || !parseNumber(f[3], info.year) ||
        !parseNumber(f[4], info.durationMs))
        return std::nullopt;
    if (!f[5].empty() && !isArtKey(f[5])) return std::nullopt;
    info.artKey = std::string(f[5]);
    if (f[6].size() > 3 * MAX_GENRE) return std::nullopt;
    info.genre = percentDecode(f[6], MAX_GENRE + 1);
    for (char& c : info.genre)
        if (static_cast<unsigned char>(c) < 0x20) c = ' ';
    return std::make_pair(std::string(f[0]), std::move(info));
}

}  // namespace

bool isArtKey(std::string_view key) {
    if (key.size() < 16 || key.size() > 64) return false;
    for (char c : key)
        if (!((c >= '0' && c <= '9') || (c >= 'a' && c <= 'f'))) return false;
    return true;
}

std::string encodeTrackInfoBody(const TrackInfoMap& info) {
    std::string text;
    text.reserve(info.size() * 64);
    for (const auto& [token, t] : info) {
        if (!isTokenText(token)) continue;
        text += token;
        for (std::uint32_t v : {std::uint32_t{t.track}, std::uint32_t{t.disc}, std::uint32_t{t.year}, t.durationMs}) {
            text += '\t';
            text += std::to_string(v);
        }
        text += '\t';
        if (isArtKey(t.artKey)) text += t.artKey;
        text += '\t';
        text += percentEncode(t.genre.substr(0, MAX_GENRE), 3 * MAX_GENRE + 2);
        text += '\n';
    }
    MemoryInStream in(std::move(text));
    MemoryOutStream out;
    compressStream(in, out, [](const std::string&) {});
    return out.take();
}

std::optional<TrackInfoMap> decodeTrackInfoBody(std::string_view body, std::size_t maxEntries) {
    TrackInfoMap map;
    std::string pending;
    bool skipping = false;  // inside a line already too long to keep
    auto takeLine = [&](std::string_view line) {
        if (map.size() >= maxEntries) return;
        if (auto entry = parseLine(line)) map.insert_or_assign(std::move(entry->first), std::move(entry->second));
    };
    // Every byte inflated is either in one line no longer than MAX_LINE or
    // dropped, so the memory held is bounded by the entries kept; the limit
    // bounds the work a bomb costs, with room for a few junk lines.
    constexpr std::size_t FLOOR = 4u << 20;
    std::size_t limit = maxEntries > MAX_LIST_TEXT / (MAX_LINE + 1) ? MAX_LIST_TEXT
                                                                    : FLOOR + (maxEntries + 1) * (MAX_LINE + 1);
    int status = decompressTo(
        body,
        [&](std::string_view piece) {
            while (!piece.empty()) {
                std::size_t nl = piece.find('\n');
                std::string_view part = piece.substr(0, nl);
                if (!skipping) {
                    if (pending.size() + part.size() > MAX_LINE) {
                        skipping = true;
                        pending.clear();
                    } else {
                        pending.append(part);
                    }
                }
                if (nl == std::string_view::npos) break;
                if (!skipping) takeLine(pending);
                pending.clear();
                skipping = false;
                piece.remove_prefix(nl + 1);
            }
        },
        limit);
    // Z_BUF_ERROR: the text was cut at the limit, which only more entries
    // than wanted reach; what came before stands.
    if (status != Z_OK && status != Z_BUF_ERROR) return std::nullopt;
    return map;
}

}  // namespace svx
