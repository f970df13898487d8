#include "ui/RowOrder.h"

#include <algorithm>

#include "ui/SortKeys.h"

namespace svx {

namespace {

bool isAsciiAlnum(unsigned char c) { return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z'); }
unsigned char foldAscii(unsigned char c) { return c >= 'A' && c <= 'Z' ? static_cast<unsigned char>(c + 32) : c; }

int compareNumbers(int a, int b) {
    a = std::max(a, 0);
    b = std::max(b, 0);
    return a < b ? -1 : (a > b ? 1 : 0);
}

int compareField(const ViewRecord& a, const ViewRecord& b, int key) {
    if (const auto* ta = textField(a, key)) {
        const auto* tb = textField(b, key);
        return compareSortable(sortableText(ta->has_value() ? std::string_view(**ta) : std::string_view()),
                               sortableText(tb->has_value() ? std::string_view(**tb) : std::string_view()));
    }
    switch (key) {
        case KEY_LENGTH: return compareNumbers(a.length, b.length);
        case KEY_TRACK: return compareNumbers(a.track, b.track);
        case KEY_YEAR: return compareNumbers(a.year, b.year);
        default: return 0;
    }
}

}  // namespace

std::string_view sortableText(std::string_view text) {
    std::size_t i = 0;
    while (i < text.size() && !isAsciiAlnum(static_cast<unsigned char>(text[i]))) ++i;
    if (text.size() - i >= 4) {
        std::string_view word = text.substr(i, 4);
        if (foldAscii(word[0]) == 't' && foldAscii(word[1]) == 'h' && foldAscii(word[2]) == 'e' && word[3] == ' ')
            i += 4;
    }
    while (i < text.size() && text[i] == ' ') ++i;
    return text.substr(i);
}

int compareSortable(std::string_view a, std::string_view b) {
    std::size_t n = std::min(a.size(), b.size());
    for (std::size_t i = 0; i < n; ++i) {
        unsigned char ca = foldAscii(static_cast<unsigned char>(a[i]));
        unsigned char cb = foldAscii(static_cast<unsigned char>(b[i]));
        if (ca != cb) return ca < cb ? -1 : 1;
    }
    return a.size() < b.size() ? -1 : (a.size() > b.size() ? 1 : 0);
}

int compareRows(const ViewRecord& a, const ViewRecord& b, int key, bool descending) {
    for (int step = 0; step < 4 && key != NO_KEY; ++step) {
        int d = compareField(a, b, key);
        if (d != 0) return descending ? -d : d;
        if (key == KEY_ALBUM) descending = false;
        key = nextSortKey(key);
    }
    return 0;
}

void sortRows(std::vector<const ViewRecord*>& rows, int key, bool descending) {
    std::sort(rows.begin(), rows.end(),
              [&](const ViewRecord* a, const ViewRecord* b) { return compareRows(*a, *b, key, descending) < 0; });
}

}  // namespace svx
