#include "library/TagCache.h"

#include <sys/stat.h>

#include <charconv>
#include <string_view>

#include "platform/Stream.h"

namespace svx {

namespace {

constexpr std::string_view HEAD = "selvix tag cache 1";

bool toNumber(std::string_view s, std::int64_t& out) {
    auto [end, ec] = std::from_chars(s.data(), s.data() + s.size(), out);
    return ec == std::errc() && end == s.data() + s.size();
}

// Splits `line` at tabs into exactly `n` fields, the last taking the rest.
bool splitFields(std::string_view line, std::string_view* fields, int n) {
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
    if (::stat(path.c_str(), &st) != 0) return "";
    return std::to_string(st.st_size) + "." + std::to_string(st.st_mtim.tv_sec) + "." +
           std::to_string(st.st_mtim.tv_nsec);
}

TagCache loadTagCache(const std::string& path) {
    TagCache cache;
    std::string text;
    try {
        text = readFile(path);
    } catch (const StreamError&) {
        return cache;
    }
    std::string_view rest = text;
    bool head = true;
    while (!rest.empty()) {
        std::size_t end = rest.find('\n');
        std::string_view line = rest.substr(0, end);
        rest.remove_prefix(end == std::string_view::npos ? rest.size() : end + 1);
        if (!line.empty() && line.back() == '\r') line.remove_suffix(1);  // converted to CR LF
        if (head) {
            std::string_view f[3];
            if (!splitFields(line, f, 3) || f[0] != HEAD) return cache;
            cache.listStamp = f[1];
            cache.allowedStamp = f[2];
            head = false;
            continue;
        }
        std::string_view f[7];
        CachedTrack t;
        if (!splitFields(line, f, 7) || !toNumber(f[0], t.size) || !toNumber(f[1], t.mtimeNs) || f[6].empty())
            continue;
        t.token = f[2];
        t.texts = TrackTexts{std::string(f[3]), std::string(f[4]), std::string(f[5])};
        cache.tracks.insert_or_assign(std::string(f[6]), std::move(t));
    }
    return cache;
}

void saveTagCache(const std::string& path, const TagCache& cache) {
    AtomicFileWriter out(path);
    std::string line;
    line.append(HEAD).append("\t").append(cache.listStamp).append("\t").append(cache.allowedStamp).append("\n");
    out.write(line);
    for (const auto& [file, t] : cache.tracks) {
        line.clear();
        line.append(std::to_string(t.size)).append("\t").append(std::to_string(t.mtimeNs)).append("\t");
        line.append(t.token).append("\t").append(t.texts.title).append("\t").append(t.texts.artist);
        line.append("\t").append(t.texts.album).append("\t").append(file).append("\n");
        out.write(line);
    }
    out.commit();
}

}  // namespace svx
