#pragma once
// A row's fields as the view reads them, wherever the row is kept: a
// ViewRecord of its own, or an entry of a received TrackList. Views only;
// they live as long as the row they were read from. Pure; any thread.
#include <cstddef>
#include <string>
#include <string_view>

#include "data/TrackList.h"
#include "ui/ViewRecord.h"

namespace svx {

// A text, absent or made of `head` followed by `tail`. Only the play address
// of a received track has a head: its list's prefix, kept once per list.
struct RowText {
    std::string_view head;
    std::string_view tail;
    bool present = false;

    std::string str() const;
    bool sameHead(const RowText& other) const {
        return head.size() == other.head.size() && (head.data() == other.head.data() || head == other.head);
    }
};

inline RowText rowText(const std::optional<std::string>& text) {
    return text ? RowText{{}, *text, true} : RowText{};
}

struct RowFields {
    RowText artist, title, album, genre, fileName;
    int length = 0;  // seconds
    int track = 0;
    int year = 0;
};

RowFields fieldsOf(const ViewRecord& row);
// A received track: its artist, title and album, its play address as file
// name; no genre, no numbers.
RowFields fieldsOf(const TrackList& list, std::size_t index);

// A copy of the row as a ViewRecord.
ViewRecord recordOf(const RowFields& row);

}  // namespace svx
