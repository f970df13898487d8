/*
 * Orders view rows: texts by their sortable part, ASCII case folded; numbers with negatives
 * clamped to 0; ties passed on to the keys nextSortKey gives, four keys at most. sortPrefix packs
 * a key's start into two integers so that sortRowRefs can settle most comparisons without reading
 * rows, and compareRows and compareRowsAfter decide the rest. A play address's shared head is
 * skipped or joined only where that cannot change the order.
 */
#include "ui/RowOrder.h"

#include <algorithm>
#include <string>

namespace svx {

namespace {

bool isAsciiAlnum(unsigned char c) { return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z'); }
unsigned char foldAscii(unsigned char c) { return c >= 'A' && c <= 'Z' ? static_cast<unsigned char>(c + 32) : c; }

int compareNumbers(int a, int b) {
    // Negatives count as 0, so -1 and 0 tie.
    a = std::max(a, 0);
    b = std::max(b, 0);
    return a < b ? -1 : (a > b ? 1 : 0);
}

// Whether the sortable part of head + tail is the whole of it: the head
// starts with a letter or digit and not with "the ".
bool headStartsSortable(std::string_view head) {
    if (head.empty() || !isAsciiAlnum(static_cast<unsigned char>(head[0]))) return false;
    // A "the " could span head and tail, as head "Th" with tail "e Band", so a head under four
    // bytes is never passed over.
    if (head.size() < 4) return false;  // "the " might run on into the tail
    return !(foldAscii(head[0]) == 't' && foldAscii(head[1]) == 'h' && foldAscii(head[2]) == 'e' && head[3] == ' ');
}

int compareTexts(const RowText& a, const RowText& b) {
    // Texts without a head need no joining; an absent text compares as empty.
    if (a.head.empty() && b.head.empty())
        return compareSortable(sortableText(a.present ? a.tail : std::string_view()),
                               sortableText(b.present ? b.tail : std::string_view()));
    // Two play addresses from one list share its prefix: only their tokens differ.
    if (a.present && b.present && a.sameHead(b) && headStartsSortable(a.head)) return compareSortable(a.tail, b.tail);
    // Otherwise the whole text is built and trimmed, since its sortable part may start inside the
    // head.
    std::string sa = a.present ? a.str() : std::string();
    std::string sb = b.present ? b.str() : std::string();
    return compareSortable(sortableText(sa), sortableText(sb));
}

int compareField(const RowFields& a, const RowFields& b, int key) {
    if (const RowText* ta = textField(a, key)) return compareTexts(*ta, *textField(b, key));
    switch (key) {
        case KEY_LENGTH: return compareNumbers(a.length, b.length);
        case KEY_TRACK: return compareNumbers(a.track, b.track);
        case KEY_YEAR: return compareNumbers(a.year, b.year);
        // A key that is neither text nor number ties every row.
        default: return 0;
    }
}

// Fifteen text bytes and one length byte fill the two 64-bit numbers.
constexpr std::size_t PREFIX_BYTES = 15;

// Folded bytes, most significant first, padded with 0, then the length:
// bytes 0-7 in the first number, bytes 8-14 and the length byte in the
// second. Padding and length both order a text before any longer text with
// the same start.
SortPrefix packFolded(std::string_view first, std::string_view second = {}) {
    unsigned char bytes[16] = {};
    std::size_t n = 0;
    // Bytes of first, then of second, fifteen at most in all. Example: "Abc" packs as first
    // 0x6162630000000000, second 3, and "abcd" as first 0x6162636400000000, second 4, so "Abc"
    // comes first.
    for (std::string_view part : {first, second})
        for (std::size_t i = 0; i < part.size() && n < PREFIX_BYTES; ++i, ++n)
            bytes[n] = foldAscii(static_cast<unsigned char>(part[i]));
    const std::size_t length = first.size() + second.size();
    // Longer than fifteen bytes gives 0xFF, which wholeInPrefix reads as "prefix not whole";
    // exactly fifteen gives 15.
    bytes[15] = length > PREFIX_BYTES ? 0xFF : static_cast<unsigned char>(length);
    SortPrefix p{0, 0};
    for (int i = 0; i < 8; ++i) p.first = (p.first << 8) | bytes[i];
    for (int i = 8; i < 16; ++i) p.second = (p.second << 8) | bytes[i];
    return p;
}

SortPrefix textPrefix(const RowText& text) {
    // An absent text packs as empty, all zero, matching compareTexts, which treats it as empty.
    if (!text.present) return packFolded({});
    if (text.head.empty()) return packFolded(sortableText(text.tail));
    // sortableText would trim nothing from such a head, so head and tail are packed directly
    // without building a string.
    if (headStartsSortable(text.head)) return packFolded(text.head, text.tail);
    std::string whole = text.str();
    return packFolded(sortableText(whole));
}

int compareChain(const RowFields& a, const RowFields& b, int key, bool descending, int firstStep) {
    // Steps count keys compared; compareRowsAfter starts at step 1, so the chain never exceeds
    // four keys in all.
    for (int step = firstStep; step < 4 && key != NO_KEY; ++step) {
        int d = compareField(a, b, key);
        if (d != 0) return descending ? -d : d;
        // Once the albums tie, the rest compares ascending, so tracks within an album ascend.
        if (key == KEY_ALBUM) descending = false;
        key = nextSortKey(key);
    }
    return 0;
}

}  // namespace

std::string_view sortableText(std::string_view text) {
    std::size_t i = 0;
    while (i < text.size() && !isAsciiAlnum(static_cast<unsigned char>(text[i]))) ++i;
    // i never passes the size, so the subtraction cannot wrap.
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
    // When one is the start of the other, the shorter sorts first: "ab" before "abc".
    return a.size() < b.size() ? -1 : (a.size() > b.size() ? 1 : 0);
}

int compareRows(const RowFields& a, const RowFields& b, int key, bool descending) {
    return compareChain(a, b, key, descending, 0);
}

int compareRowsAfter(const RowFields& a, const RowFields& b, int key, bool descending) {
    if (key == NO_KEY) return 0;
    // The chain starts at the key after `key`; below the album it ascends.
    return compareChain(a, b, nextSortKey(key), key == KEY_ALBUM ? false : descending, 1);
}

bool headSortsWhole(std::string_view head) { return headStartsSortable(head); }

SortPrefix sortPrefix(const RowFields& row, int key, bool headShared) {
    if (const RowText* text = textField(row, key)) {
        // With a shared head only the tail is packed, its length included, since the head cannot
        // decide between rows.
        if (headShared && text->present) return packFolded(text->tail);
        return textPrefix(*text);
    }
    // The number fills the first half and the second stays 0, so wholeInPrefix holds and equal
    // prefixes mean equal numbers.
    auto number = [](int n) { return SortPrefix{static_cast<std::uint64_t>(std::max(n, 0)), 0}; };
    switch (key) {
        case KEY_LENGTH: return number(row.length);
        case KEY_TRACK: return number(row.track);
        case KEY_YEAR: return number(row.year);
        default: return SortPrefix{0, 0};
    }
}

void sortRows(std::vector<const ViewRecord*>& rows, int key, bool descending) {
    // fieldsOf views the records' own strings, so the records must outlive the sort.
    sortRowRefs(rows, [](const ViewRecord* r) { return fieldsOf(*r); }, key, descending);
}

}  // namespace svx
