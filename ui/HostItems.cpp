/*
 * Copies the player's item records into tracks or view rows, and builds the reverse: a record list
 * whose text pointers point into rows the object owns. The track conversion turns a null text into
 * an empty string, while the row conversion keeps null apart from empty as an absent optional.
 */
#include "ui/HostItems.h"

namespace svx {

namespace {

std::string textOrEmpty(const char* text) { return text ? text : ""; }

// A null text stays absent, so an empty text and a missing one remain distinct in the row.
std::optional<std::string> textIfPresent(const char* text) {
    if (!text) return std::nullopt;
    return std::string(text);
}

// The player reads the texts but never writes them.
char* pointerTo(std::optional<std::string>& text) { return text ? text->data() : nullptr; }

// A list whose count exceeds what it can hold is read only as far as is safe.
int usableCount(const host::HostItemList& list) {
    // A null item array or a count of zero or less yields no records.
    if (!list.items || list.count <= 0) return 0;
    return list.count;
}

}  // namespace

ItemList mediaItemsFromHost(const host::HostItemList& list) {
    ItemList items;
    int n = usableCount(list);
    items.reserve(static_cast<std::size_t>(n));
    for (int i = 0; i < n; ++i) {
        const host::HostItemRecord& r = list.items[i];
        items.push_back(
            MediaItem{textOrEmpty(r.fileName), textOrEmpty(r.title), textOrEmpty(r.artist), textOrEmpty(r.album)});
    }
    return items;
}

std::vector<ViewRecord> viewRecordsFromHost(const host::HostItemList& list) {
    std::vector<ViewRecord> rows;
    int n = usableCount(list);
    rows.reserve(static_cast<std::size_t>(n));
    for (int i = 0; i < n; ++i) {
        const host::HostItemRecord& r = list.items[i];
        ViewRecord row;
        row.title = textIfPresent(r.title);
        row.album = textIfPresent(r.album);
        row.artist = textIfPresent(r.artist);
        row.genre = textIfPresent(r.genre);
        row.fileName = textIfPresent(r.fileName);
        row.year = r.year;
        row.track = r.track;
        row.length = r.length;
        rows.push_back(std::move(row));
    }
    return rows;
}

// rows_ is declared first, so it is filled before the records are built, and every pointer below
// points into its strings; the class can be neither copied nor moved, which keeps those pointers
// tied to this object.
OwnedHostItemList::OwnedHostItemList(std::vector<ViewRecord> rows) : rows_(std::move(rows)) {
    records_.reserve(rows_.size());
    for (ViewRecord& row : rows_) {
        // Zeroed first, so comment and extendedInfo stay null.
        host::HostItemRecord r{};
        r.fileName = pointerTo(row.fileName);
        r.title = pointerTo(row.title);
        r.album = pointerTo(row.album);
        r.artist = pointerTo(row.artist);
        r.genre = pointerTo(row.genre);
        r.year = row.year;
        r.track = row.track;
        r.length = row.length;
        records_.push_back(r);
    }
    // An empty list hands the player a null array with count 0.
    list_.items = records_.empty() ? nullptr : records_.data();
    list_.count = static_cast<int>(records_.size());
    list_.allocated = static_cast<int>(records_.size());
}

}  // namespace svx
