#pragma once
// Rows of the view handed to the player as its item records without copying
// their texts: every text pointer points into the row storage the view
// already holds, and the object keeps that storage alive, unchanged, for as
// long as it lives, whatever the view does meanwhile (a clear, a new fetch).
// A row costs one record (40 bytes in the 32-bit player) and nothing else.
//
// Threads: built on the window thread and used there for the length of one
// message to the player, who copies what it keeps.
#include <memory>
#include <vector>

#include "ui/HostInterface.h"

namespace svx {

class HostRowList {
public:
    HostRowList() = default;
    HostRowList(std::vector<host::HostItemRecord> records, std::vector<std::shared_ptr<const void>> keepAlive)
        : records_(std::move(records)), keepAlive_(std::move(keepAlive)) {
        list_.items = records_.empty() ? nullptr : records_.data();
        list_.count = static_cast<int>(records_.size());
        list_.allocated = list_.count;
    }
    HostRowList(const HostRowList&) = delete;
    HostRowList& operator=(const HostRowList&) = delete;

    host::HostItemList* get() { return &list_; }
    bool empty() const { return records_.empty(); }
    std::size_t size() const { return records_.size(); }

private:
    std::vector<host::HostItemRecord> records_;
    std::vector<std::shared_ptr<const void>> keepAlive_;  // the storage the records point into
    host::HostItemList list_{};
};

}  // namespace svx
