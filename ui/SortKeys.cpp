/*
 * Maps sort keys to row fields: the tie-break between keys, the text field a key names, and the
 * text each cell shows. The two textField overloads name the same field for each key, so
 * ViewRecord rows and RowFields rows sort and show alike.
 */
#include "ui/SortKeys.h"

#include <cstdio>

namespace svx {

// Artist, album, track and title form a cycle back to artist, so a caller following the chain must
// stop once it returns to the key it began with.
int nextSortKey(int key) {
    switch (key) {
        case KEY_ARTIST: return KEY_ALBUM;
        case KEY_TITLE: return KEY_ARTIST;
        case KEY_ALBUM: return KEY_TRACK;
        case KEY_LENGTH: return KEY_ARTIST;
        case KEY_TRACK: return KEY_TITLE;
        case KEY_GENRE: return KEY_ARTIST;
        case KEY_YEAR: return KEY_ARTIST;
        default: return NO_KEY;
    }
}

const std::optional<std::string>* textField(const ViewRecord& row, int key) {
    switch (key) {
        case KEY_ARTIST: return &row.artist;
        case KEY_TITLE: return &row.title;
        case KEY_ALBUM: return &row.album;
        case KEY_FILE_NAME: return &row.fileName;
        case KEY_GENRE: return &row.genre;
        default: return nullptr;
    }
}

const RowText* textField(const RowFields& row, int key) {
    switch (key) {
        case KEY_ARTIST: return &row.artist;
        case KEY_TITLE: return &row.title;
        case KEY_ALBUM: return &row.album;
        case KEY_FILE_NAME: return &row.fileName;
        case KEY_GENRE: return &row.genre;
        default: return nullptr;
    }
}

// A year outside 1 to 4999, such as 0 for a track without one, gives an empty text for both the
// cell and the search.
std::string yearText(int year) { return year >= 1 && year <= 4999 ? std::to_string(year) : std::string(); }

std::string cellText(const RowFields& row, int key) {
    // Text keys are answered here; numeric keys get null from textField and fall through to the
    // switch.
    if (const RowText* text = textField(row, key)) return text->str();
    switch (key) {
        case KEY_LENGTH: {
            // A negative length from a broken tag shows as nothing played.
            int seconds = row.length > 0 ? row.length : 0;
            char buf[32];
            // For example, 3725 seconds gives "62:05": minutes are not split into hours.
            std::snprintf(buf, sizeof buf, "%d:%02d", seconds / 60, seconds % 60);
            return buf;
        }
        // A track of 0 or above 999 shows as empty.
        case KEY_TRACK: return row.track >= 1 && row.track <= 999 ? std::to_string(row.track) : std::string();
        case KEY_YEAR: return yearText(row.year);
        default: return "";
    }
}

}  // namespace svx
