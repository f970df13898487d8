#pragma once
// The keys a view row is shown and sorted by: the list's four columns and
// the hidden fields. Pure; any thread.
#include <string>

#include "ui/RowFields.h"
#include "ui/ViewRecord.h"

namespace svx {

enum SortKey : int {
    KEY_ARTIST = 0,
    KEY_TITLE = 1,
    KEY_ALBUM = 2,
    KEY_FILE_NAME = 3,
    KEY_LENGTH = 13,
    KEY_TRACK = 14,
    KEY_GENRE = 15,
    KEY_YEAR = 16,
};
inline constexpr int NO_KEY = -1;

// What breaks a tie of `key`: artist → album → track → title → artist,
// and length, genre and year → artist; NO_KEY for the file name and for
// keys that do not exist.
int nextSortKey(int key);

// The text a cell of `key` shows: the field's text (empty when absent), the
// length as "m:ss", the track when 1 to 999, the year when 1 to 4999;
// empty for a key that does not exist.
std::string cellText(const RowFields& row, int key);
inline std::string cellText(const ViewRecord& row, int key) { return cellText(fieldsOf(row), key); }

// The year as the search sees it: its digits when 1 to 4999, else empty.
std::string yearText(int year);

// The text field of `key`, or null for numeric and unknown keys.
const std::optional<std::string>* textField(const ViewRecord& row, int key);
const RowText* textField(const RowFields& row, int key);

}  // namespace svx
