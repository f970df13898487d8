#include "data/TrackList.h"

#include <algorithm>
#include <cstring>

namespace svx {

namespace {

// Blocks start small, so a short list stays small, and grow to a size that
// keeps the count of allocations low without asking for a large contiguous
// range of addresses.
constexpr std::size_t FIRST_BLOCK = 1024;
constexpr std::size_t LARGEST_BLOCK = 256 * 1024;
constexpr std::size_t HEADER = 4 * sizeof(std::uint16_t);

std::uint16_t lengthAt(const char* header, int field) {
    std::uint16_t n;
    std::memcpy(&n, header + field * sizeof n, sizeof n);
    return n;
}

}  // namespace

TrackList::TrackList(std::string urlPrefix) : urlPrefix_(std::move(urlPrefix)) {}

// An entry: its four 16-bit lengths, then the prefix, the token, the title,
// the artist and the album, each text but the prefix followed by a NUL.
TrackList::Track TrackList::operator[](std::size_t i) const {
    const char* header = entries_[i];
    const char* p = header + HEADER;
    Track t;
    const std::size_t tokenSize = lengthAt(header, 0);
    t.location = std::string_view(p, urlPrefix_.size() + tokenSize);
    t.token = t.location.substr(urlPrefix_.size());
    p += t.location.size() + 1;
    std::string_view* fields[] = {&t.title, &t.artist, &t.album};
    for (int f = 0; f < 3; ++f) {
        std::size_t n = lengthAt(header, f + 1);
        *fields[f] = std::string_view(p, n);
        p += n + 1;
    }
    return t;
}

std::string TrackList::location(std::size_t i) const { return std::string((*this)[i].location); }

MediaItem TrackList::item(std::size_t i) const {
    Track t = (*this)[i];
    return MediaItem{location(i), std::string(t.title), std::string(t.artist), std::string(t.album)};
}

ItemList TrackList::items() const {
    ItemList out;
    out.reserve(size());
    for (std::size_t i = 0; i < size(); ++i) out.push_back(item(i));
    return out;
}

char* TrackList::room(std::size_t bytes) {
    if (blocks_.empty() || blockSizes_.back() - used_ < bytes) {
        std::size_t size = blocks_.empty() ? FIRST_BLOCK : std::min(blockSizes_.back() * 2, LARGEST_BLOCK);
        size = std::max(size, bytes);
        blocks_.push_back(std::make_unique<char[]>(size));
        blockSizes_.push_back(size);
        used_ = 0;
    }
    char* at = blocks_.back().get() + used_;
    used_ += bytes;
    return at;
}

void TrackList::add(std::string_view token, std::string_view title, std::string_view artist, std::string_view album) {
    std::string_view fields[] = {token, title, artist, album};
    std::size_t bytes = HEADER + urlPrefix_.size();
    for (std::string_view& f : fields) {
        f = f.substr(0, MAX_FIELD);
        bytes += f.size() + 1;
    }
    // The index grows first: should it fail, the block space is not lost.
    entries_.push_back(nullptr);
    char* at;
    try {
        at = room(bytes);
    } catch (...) {
        entries_.pop_back();
        throw;
    }
    char* p = at + HEADER;
    if (!urlPrefix_.empty()) std::memcpy(p, urlPrefix_.data(), urlPrefix_.size());
    p += urlPrefix_.size();
    for (int f = 0; f < 4; ++f) {
        auto n = static_cast<std::uint16_t>(fields[f].size());
        std::memcpy(at + f * sizeof n, &n, sizeof n);
        if (n) std::memcpy(p, fields[f].data(), n);
        p += n;
        *p++ = '\0';
    }
    entries_.back() = at;
}

std::size_t TrackList::bytesHeld() const {
    std::size_t total = urlPrefix_.capacity() + entries_.capacity() * sizeof(const char*);
    for (std::size_t s : blockSizes_) total += s;
    return total;
}

}  // namespace svx
