#pragma once
// Conversions between the player's item records and the node's tracks and
// view rows, and a HostItemList that owns its records' storage. Pure; any
// thread.
#include <memory>
#include <string>
#include <vector>

#include "data/MediaItem.h"
#include "ui/HostInterface.h"
#include "ui/ViewRecord.h"

namespace svx {

// The player's library as tracks to publish: file name, title, artist and
// album of each record; an absent text becomes empty.
ItemList mediaItemsFromHost(const host::HostItemList& list);

// The records as view rows: copies of title, album, artist, genre and file
// name (each only when present) and the year, track and length values.
std::vector<ViewRecord> viewRecordsFromHost(const host::HostItemList& list);

// A HostItemList of view rows for the player: file name, title, album,
// artist and genre point into this object's own copies; comment and
// extended information are absent. Valid while the object lives.
class OwnedHostItemList {
public:
    explicit OwnedHostItemList(std::vector<ViewRecord> rows);
    OwnedHostItemList(const OwnedHostItemList&) = delete;
    OwnedHostItemList& operator=(const OwnedHostItemList&) = delete;
    host::HostItemList* get() { return &list_; }
    bool empty() const { return list_.count == 0; }

private:
    std::vector<ViewRecord> rows_;
    std::vector<host::HostItemRecord> records_;
    host::HostItemList list_{};
};

}  // namespace svx
