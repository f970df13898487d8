/*
 * Reads a row's fields as string views, either from an owned ViewRecord or from one TrackList
 * entry, and copies them back into a ViewRecord. The views are valid only while their source row
 * or list lives.
 */
#include "ui/RowFields.h"

namespace svx {

namespace {

std::optional<std::string> optionalOf(const RowText& text) {
    // Absence survives the copy; a present empty text stays present as "".
    if (!text.present) return std::nullopt;
    return text.str();
}

}  // namespace

// Head then tail: head "abc/" and tail "42" give "abc/42".
std::string RowText::str() const {
    std::string out;
    out.reserve(head.size() + tail.size());
    out.append(head).append(tail);
    return out;
}

RowFields fieldsOf(const ViewRecord& row) {
    RowFields f;
    f.artist = rowText(row.artist);
    f.title = rowText(row.title);
    f.album = rowText(row.album);
    f.genre = rowText(row.genre);
    f.fileName = rowText(row.fileName);
    f.length = row.length;
    f.track = row.track;
    f.year = row.year;
    return f;
}

RowFields fieldsOf(const TrackList& list, std::size_t index) {
    // The file name keeps the list's shared prefix as head and the track's token as tail, without
    // joining them; genre and the numbers stay absent or 0.
    TrackList::Track t = list[index];
    RowFields f;
    f.artist = RowText{{}, t.artist, true};
    f.title = RowText{{}, t.title, true};
    f.album = RowText{{}, t.album, true};
    f.fileName = RowText{list.urlPrefix(), t.token, true};
    return f;
}

ViewRecord recordOf(const RowFields& row) {
    ViewRecord r;
    r.artist = optionalOf(row.artist);
    r.title = optionalOf(row.title);
    r.album = optionalOf(row.album);
    r.genre = optionalOf(row.genre);
    r.fileName = optionalOf(row.fileName);
    r.length = row.length;
    r.track = row.track;
    r.year = row.year;
    return r;
}

}  // namespace svx
