/*
 * Finds a track already seen by ASCII-case-folded artist and title, using an open-addressing table
 * of 32-bit ids. Each new list becomes a Source with a base id, so an id is the base plus the
 * entry's index, and a slot holds id + 1 so that 0 means free. slotOf hashes the pair, probes
 * linearly and reads each occupied slot's texts back through trackOf. grow doubles the table
 * before it would pass half full.
 */
#include "data/TrackKeySet.h"

#include <algorithm>
#include <stdexcept>

namespace svx {

namespace {

// The table size must stay a power of two, because slotOf masks with size - 1 instead of taking a
// remainder and grow only doubles it.
constexpr std::size_t FIRST_SLOTS = 1024;  // a power of two

unsigned char fold(char c) {
    auto u = static_cast<unsigned char>(c);
    return u >= 'A' && u <= 'Z' ? static_cast<unsigned char>(u + 32) : u;
}

// FNV-1a over the folded artist, a separator, and the folded title.
std::size_t hashOf(std::string_view artist, std::string_view title) {
    std::uint32_t h = 2166136261u;
    for (char c : artist) h = (h ^ fold(c)) * 16777619u;
    h = (h ^ 0x100u) * 16777619u;  // no byte has this value: "ab"+"c" and "a"+"bc" differ
    for (char c : title) h = (h ^ fold(c)) * 16777619u;
    return h;
}

bool sameFolded(std::string_view a, std::string_view b) {
    return a.size() == b.size() && std::equal(a.begin(), a.end(), b.begin(), [](char x, char y) {
               return fold(x) == fold(y);
           });
}

}  // namespace

TrackList::Track TrackKeySet::trackOf(std::uint32_t id) const {
    auto source = std::upper_bound(sources_.begin(), sources_.end(), id,
                                   [](std::uint32_t v, const Source& s) { return v < s.base; });
    // Sources are in increasing base order, and the first base is 0, so upper_bound lands past at
    // least one source and the step back finds the one whose range holds the id. With bases 0 and
    // 500, id 700 gives the second source and entry 200.
    --source;
    return (*source->list)[id - source->base];
}

// The slot that holds the track with this artist and title, or the free
// slot where it would go.
std::size_t TrackKeySet::slotOf(std::string_view artist, std::string_view title) const {
    const std::size_t mask = slots_.size() - 1;
    // Linear probing with wraparound; the loop ends because insert grows the table before it
    // passes half full, so a free slot exists.
    for (std::size_t i = hashOf(artist, title) & mask;; i = (i + 1) & mask) {
        if (slots_[i] == 0) return i;
        TrackList::Track t = trackOf(slots_[i] - 1);
        if (sameFolded(t.artist, artist) && sameFolded(t.title, title)) return i;
    }
}

void TrackKeySet::grow() {
    std::vector<std::uint32_t> old = std::move(slots_);
    slots_.assign(old.empty() ? FIRST_SLOTS : old.size() * 2, 0);
    for (std::uint32_t slot : old) {
        if (slot == 0) continue;
        TrackList::Track t = trackOf(slot - 1);
        slots_[slotOf(t.artist, t.title)] = slot;
    }
}

bool TrackKeySet::insert(const std::shared_ptr<const TrackList>& list, std::size_t index) {
    if (!list || index >= list->size()) return false;
    if (sources_.empty() || sources_.back().list != list) {
        if (static_cast<std::uint64_t>(nextBase_) + list->size() >= 0xFFFFFFFFu)
            throw std::length_error("too many tracks in one fetch");
        sources_.push_back(Source{list, nextBase_});
        nextBase_ += static_cast<std::uint32_t>(list->size());
    }
    if ((count_ + 1) * 2 > slots_.size()) grow();  // at most half full: probes stay short
    TrackList::Track t = (*list)[index];
    std::size_t slot = slotOf(t.artist, t.title);
    if (slots_[slot] != 0) return false;
    slots_[slot] = sources_.back().base + static_cast<std::uint32_t>(index) + 1;
    ++count_;
    return true;
}

void TrackKeySet::clear() {
    sources_.clear();
    sources_.shrink_to_fit();
    slots_.clear();
    slots_.shrink_to_fit();
    nextBase_ = 0;
    count_ = 0;
}

}  // namespace svx
