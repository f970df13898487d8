#pragma once
// What the plug-in does with the tracks its fetch worker delivers: rows for
// the view, with duplicates of one fetch dropped, appended a piece at a time,
// and a redisplay on a clock (the first rows at once, then a few times a
// second, and once at the end), so that the view's cost does not grow with
// the square of the list.
//
// Threads: the worker thread calls every operation; the view's side runs
// wherever the ViewChannel sends it (the window thread).
#include <chrono>
#include <cstddef>
#include <functional>
#include <memory>
#include <string>

#include "node/ListFetchOutcome.h"
#include "data/TrackList.h"
#include "ui/DisplayList.h"
#include "data/TrackKeySet.h"

namespace svx {

// The open view, as the worker reaches it. Every call is synchronous.
class ViewChannel {
public:
    virtual ~ViewChannel() = default;
    virtual bool viewOpen() = 0;
    // Empty the view's lists (message 1028).
    virtual void clearView() = 0;
    // Refilter and redisplay (message 1026); the view sets its status line.
    virtual void redisplay() = 0;
    // The view's status line (control 1001).
    virtual void setStatus(const std::string& text) = 0;
};

inline constexpr const char* STATUS_FETCHING = "Fetching Tracklist...";
// Between two redisplays while rows arrive, at least; twice what the last
// one took when that is longer.
inline constexpr std::chrono::milliseconds REDISPLAY_INTERVAL{250};

class FetchDelivery {
public:
    using Clock = std::function<std::chrono::steady_clock::time_point()>;
    FetchDelivery(DisplayList& rows, ViewChannel& view, Clock clock = std::chrono::steady_clock::now)
        : rows_(rows), view_(view), clock_(std::move(clock)) {}

    // A fetch begins: the view is emptied and the duplicate set forgotten.
    bool started();
    // A piece of a received list. With `keepDuplicates` off, a track whose
    // artist and title both equal (case-insensitively) one already delivered
    // in this fetch is dropped.
    void tracksFetched(const std::shared_ptr<const TrackList>& piece, bool keepDuplicates);
    // One entry, as tracksFetched of a piece of one.
    void itemFetched(const std::shared_ptr<const TrackList>& list, std::size_t index, bool keepDuplicates);
    // The list of the server named `server` is over; what the user should
    // know of it becomes the view's note.
    void listEnded(const std::string& server, const ListFetchOutcome& outcome);
    // The fetch broke off for `reason`.
    void failed(const std::string& reason);
    // The fetch is over: the duplicate set is let go and the view shows all.
    void finished();

private:
    void addNote(const std::string& text);
    void redisplayIfDue();

    DisplayList& rows_;
    ViewChannel& view_;
    Clock clock_;
    TrackKeySet seen_;                                  // worker thread: artist and title of accepted tracks
    bool shownAny_ = false;                             // worker thread: a redisplay happened in this fetch
    std::chrono::steady_clock::time_point nextDue_;     // worker thread: of the next redisplay
    std::string notes_;                                 // worker thread: what this fetch has to say
    int noteCount_ = 0;                                 // worker thread
};

}  // namespace svx
