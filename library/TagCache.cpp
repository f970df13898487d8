/*
 * Loads and saves the tag cache, a text file made of a header line holding a version and two
 * stamps, followed by one tab-separated line per track whose last field is the file path. Loading
 * never fails: an unreadable file or an unknown header gives an empty cache, and a malformed track
 * line is skipped. A version 1 line loads with its size and time set to -1. Saving always writes
 * version 2, so a loaded version 1 cache comes back upgraded. fileStamp joins size and
 * modification time as "size.sec.nsec".
 */
#include "library/TagCache.h"

#include <sys/stat.h>

#include <charconv>
#include <string_view>

#include "platform/Stream.h"

namespace svx {

namespace {

// Version 1 lines end at the album and path; version 2 adds track, disc,
// year, duration, art key and genre before the path. A version 1 cache still
// gives its tokens, but its files are read again for the new fields.
constexpr std::string_view HEAD_V1 = "selvix tag cache 1";
constexpr std::string_view HEAD = "selvix tag cache 2";

template <typename T>
bool toField(std::string_view s, T& out) {
    // The whole field must parse. Text left after the number, or a value outside the range of T,
    // makes it fail.
    auto [end, ec] = std::from_chars(s.data(), s.data() + s.size(), out);
    return !s.empty() && ec == std::errc() && end == s.data() + s.size();
}

// int64 accepts "-1", which is how the placeholders of a version 1 line are saved back.
bool toNumber(std::string_view s, std::int64_t& out) {
    auto [end, ec] = std::from_chars(s.data(), s.data() + s.size(), out);
    return ec == std::errc() && end == s.data() + s.size();
}

// Splits `line` at tabs into exactly `n` fields, the last taking the rest.
bool splitFields(std::string_view line, std::string_view* fields, int n) {
    // Example with n=3: "a\tb\tc\td" gives "a", "b" and "c\td". The last field keeps its tabs, so
    // a path with tabs stays whole.
    for (int i = 0; i < n - 1; ++i) {
        std::size_t tab = line.find('\t');
        if (tab == std::string_view::npos) return false;
        fields[i] = line.substr(0, tab);
        line.remove_prefix(tab + 1);
    }
    fields[n - 1] = line;
    return true;
}

}  // namespace

std::string fileStamp(const std::string& path) {
    struct stat st;
    // A file that cannot be stat'ed gets the stamp "".
    if (::stat(path.c_str(), &st) != 0) return "";
    return std::to_string(st.st_size) + "." + std::to_string(st.st_mtim.tv_sec) + "." +
           std::to_string(st.st_mtim.tv_nsec);
}

TagCache loadTagCache(const std::string& path) {
    TagCache cache;
    std::string text;
    try {
        // A missing or unreadable cache gives an empty cache, so every file is read again.
        text = readFile(path);
    } catch (const StreamError&) {
        return cache;
    }
    std::string_view rest = text;
    bool head = true;
    bool v1 = false;
    while (!rest.empty()) {
        // A last line with no newline is still read: npos takes the rest.
        std::size_t end = rest.find('\n');
        std::string_view line = rest.substr(0, end);
        rest.remove_prefix(end == std::string_view::npos ? rest.size() : end + 1);
        if (!line.empty() && line.back() == '\r') line.remove_suffix(1);  // converted to CR LF
        if (head) {
            std::string_view f[3];
            // Anything other than a known header as the first line drops the whole file, and the
            // stamps stay empty.
            if (!splitFields(line, f, 3) || (f[0] != HEAD && f[0] != HEAD_V1)) return cache;
            v1 = f[0] == HEAD_V1;
            cache.listStamp = f[1];
            cache.allowedStamp = f[2];
            head = false;
            continue;
        }
        std::string_view f[13];
        CachedTrack t;
        // Version 1 has 7 fields: size, mtime, token, title, artist, album and path. Version 2
        // puts six fields before the path.
        const int n = v1 ? 7 : 13;
        // A line with bad numbers or an empty path is skipped, and the other lines still load.
        if (!splitFields(line, f, n) || !toNumber(f[0], t.size) || !toNumber(f[1], t.mtimeNs) || f[n - 1].empty())
            continue;
        t.token = f[2];
        t.texts.title = f[3];
        t.texts.artist = f[4];
        t.texts.album = f[5];
        if (v1) {
            // Size and time unknown: the file is read again, its token kept.
            t.size = -1;
            t.mtimeNs = -1;
        } else {
            TrackInfo& i = t.texts.info;
            // An empty art key is allowed. Any other value must pass isArtKey, or the line is
            // dropped.
            if (!toField(f[6], i.track) || !toField(f[7], i.disc) || !toField(f[8], i.year) ||
                !toField(f[9], i.durationMs) || (!f[10].empty() && !isArtKey(f[10])))
                continue;
            i.artKey = f[10];
            i.genre = f[11];
        }
        // When a path appears twice, the later line wins.
        cache.tracks.insert_or_assign(std::string(f[n - 1]), std::move(t));
    }
    return cache;
}

void saveTagCache(const std::string& path, const TagCache& cache) {
    AtomicFileWriter out(path);
    std::string line;
    // The header is always HEAD, whichever version was loaded.
    line.append(HEAD).append("\t").append(cache.listStamp).append("\t").append(cache.allowedStamp).append("\n");
    out.write(line);
    for (const auto& [file, t] : cache.tracks) {
        line.clear();
        line.append(std::to_string(t.size)).append("\t").append(std::to_string(t.mtimeNs)).append("\t");
        line.append(t.token).append("\t").append(t.texts.title).append("\t").append(t.texts.artist);
        line.append("\t").append(t.texts.album).append("\t");
        const TrackInfo& i = t.texts.info;
        // Each value is widened to uint32, so to_string writes every one of them as a decimal
        // number.
        for (std::uint32_t v : {std::uint32_t{i.track}, std::uint32_t{i.disc}, std::uint32_t{i.year}, i.durationMs})
            line.append(std::to_string(v)).append("\t");
        line.append(i.artKey).append("\t").append(i.genre).append("\t").append(file).append("\n");
        out.write(line);
    }
    out.commit();
}

}  // namespace svx
