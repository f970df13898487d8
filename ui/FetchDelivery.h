#pragma once
// What the plug-in does with the tracks its fetch worker delivers: rows for
// the view, with duplicates of one fetch dropped, a redisplay every 2000
// rows and a progress text every 1000.
//
// Threads: the worker thread calls started, itemFetched and finished; the
// view's side runs wherever the ViewChannel sends it (the window thread).
#include <cstddef>
#include <memory>
#include <string>

#include "data/TrackList.h"
#include "ui/DisplayList.h"
#include "ui/TrackKeySet.h"

namespace svx {

// The open view, as the worker reaches it. Every call is synchronous.
class ViewChannel {
public:
    virtual ~ViewChannel() = default;
    virtual bool viewOpen() = 0;
    // Empty the view's lists (message 1028).
    virtual void clearView() = 0;
    // Refilter and redisplay (message 1026).
    virtual void redisplay() = 0;
    // The view's status line (control 1001).
    virtual void setStatus(const std::string& text) = 0;
};

inline constexpr const char* STATUS_FETCHING = "Fetching Tracklist...";
inline constexpr int STATUS_EVERY = 1000;
inline constexpr int REDISPLAY_EVERY = 2000;

class FetchDelivery {
public:
    FetchDelivery(DisplayList& rows, ViewChannel& view) : rows_(rows), view_(view) {}

    // A fetch begins: the view is emptied and the duplicate set forgotten.
    bool started();
    // Delivered entry `index` of `list`. With `keepDuplicates` off, a track
    // whose artist and title both equal (case-insensitively) one already
    // delivered in this fetch is dropped.
    void itemFetched(const std::shared_ptr<const TrackList>& list, std::size_t index, bool keepDuplicates);
    // The fetch is over: the duplicate set is let go.
    void finished();

private:
    DisplayList& rows_;
    ViewChannel& view_;
    int counter_ = 0;                      // worker thread: rows since the last redisplay
    TrackKeySet seen_;                     // worker thread: artist and title of accepted tracks
};

}  // namespace svx
