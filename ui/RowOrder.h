#pragma once
// The order of the view's rows. Pure; any thread.
#include <algorithm>
#include <cstdint>
#include <string_view>
#include <type_traits>
#include <utility>
#include <vector>

#include "ui/RowFields.h"
#include "ui/SortKeys.h"
#include "ui/ViewRecord.h"

namespace svx {

// The part of a text that sorting compares: leading characters other than
// ASCII letters and digits skipped, then a leading "the " in any case, then
// spaces. So "The Band", "  the band" and "(The Band" sort as "Band",
// while "Theatre" stays as it is.
std::string_view sortableText(std::string_view text);

// Sortable texts compared without regard to ASCII case: <0, 0 or >0.
int compareSortable(std::string_view a, std::string_view b);

// Rows compared by `key` and then by the keys that break its ties, four
// keys at most. Descending reverses every difference, except below the
// album: within one album, tracks are always ascending. <0, 0 or >0.
int compareRows(const RowFields& a, const RowFields& b, int key, bool descending);
inline int compareRows(const ViewRecord& a, const ViewRecord& b, int key, bool descending) {
    return compareRows(fieldsOf(a), fieldsOf(b), key, descending);
}

// The start of a row's `key` field as a pair of numbers that orders rows as
// compareRows does on that key alone whenever two pairs differ: the first
// fifteen bytes of the sortable text, folded, and its length (0xFF when
// longer than fifteen); or the number itself. Equal pairs of texts no longer
// than fifteen bytes mean equal texts; otherwise equal pairs say nothing.
// With `headShared`, every row's text has the same head, which starts with
// a letter or digit and not with "the ": the tails alone decide, so the
// prefix is taken from the tail.
using SortPrefix = std::pair<std::uint64_t, std::uint64_t>;
SortPrefix sortPrefix(const RowFields& row, int key, bool headShared = false);
// Whether a head is one that sortPrefix may pass over (see above).
bool headSortsWhole(std::string_view head);
inline bool wholeInPrefix(const SortPrefix& p) { return (p.second & 0xFF) != 0xFF; }

// As compareRows, for rows already known equal in `key`: the keys after it.
int compareRowsAfter(const RowFields& a, const RowFields& b, int key, bool descending);

// A sort that its caller no longer wants, given up midway: the references
// are all still there, in no particular order.
struct SortStopped {};
// A sort nobody stops.
struct NeverStop {
    bool operator()() const { return false; }
};

// Sorts row references as compareRows orders them; `fieldsOf(ref)` reads a
// row. Each row's sort prefix is taken once, so most comparisons are integer
// compares and the rest fall back to reading the rows. `stop()` is asked
// every few thousand steps; when it says yes, SortStopped is thrown.
template <class Ref, class ReadFields, class Stop = NeverStop>
void sortRowRefs(std::vector<Ref>& refs, const ReadFields& fieldsOf, int key, bool descending,
                 const Stop& stop = Stop{}) {
    constexpr bool stoppable = !std::is_same_v<Stop, NeverStop>;
    std::size_t steps = 0;
    auto checkStop = [&] {
        if constexpr (stoppable) {
            if ((++steps & 0xFFF) == 0 && stop()) throw SortStopped{};
        }
    };
    if (key == NO_KEY || refs.size() < 2) return;  // every row ties
    // Play addresses of one list share its prefix: only their tokens differ.
    bool headShared = false;
    const RowFields front = fieldsOf(refs.front());
    if (const RowText* first = textField(front, key); first && !first->head.empty()) {
        const std::string_view head = first->head;  // points into the row's storage, not `front`
        headShared = headSortsWhole(head) && std::all_of(refs.begin(), refs.end(), [&](const Ref& ref) {
                         const RowFields row = fieldsOf(ref);
                         const RowText* t = textField(row, key);
                         return t->present && t->head == head;
                     });
    }
    // The next key's start decides most ties of this one without reading rows.
    const int nextKey = nextSortKey(key);
    const bool nextDescending = key == KEY_ALBUM ? false : descending;
    struct Keyed {
        SortPrefix prefix;
        std::uint64_t next;
        Ref ref;
    };
    std::vector<Keyed> keyed;
    keyed.reserve(refs.size());
    for (const Ref& ref : refs) {
        checkStop();
        RowFields f = fieldsOf(ref);
        keyed.push_back(Keyed{sortPrefix(f, key, headShared), nextKey == NO_KEY ? 0 : sortPrefix(f, nextKey).first, ref});
    }
    std::sort(keyed.begin(), keyed.end(), [&](const Keyed& a, const Keyed& b) {
        checkStop();
        if (a.prefix != b.prefix) return descending ? b.prefix < a.prefix : a.prefix < b.prefix;
        if (!wholeInPrefix(a.prefix)) return compareRows(fieldsOf(a.ref), fieldsOf(b.ref), key, descending) < 0;
        // Equal in this key.
        if (a.next != b.next) return nextDescending ? a.next > b.next : a.next < b.next;
        return compareRowsAfter(fieldsOf(a.ref), fieldsOf(b.ref), key, descending) < 0;
    });
    for (std::size_t i = 0; i < refs.size(); ++i) refs[i] = keyed[i].ref;
}

// Sorts row pointers as compareRows orders them.
void sortRows(std::vector<const ViewRecord*>& rows, int key, bool descending);

}  // namespace svx
