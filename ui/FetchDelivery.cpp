#include "ui/FetchDelivery.h"

#include <cstdio>

namespace svx {

bool FetchDelivery::started() {
    if (view_.viewOpen()) view_.clearView();
    seen_.clear();
    counter_ = 0;
    view_.setStatus(STATUS_FETCHING);
    return true;
}

void FetchDelivery::itemFetched(const std::shared_ptr<const TrackList>& list, std::size_t index,
                                bool keepDuplicates) {
    const bool firstOfItsKind = seen_.insert(list, index);
    if (!keepDuplicates && !firstOfItsKind) return;

    rows_.append(list, index);

    ++counter_;
    if (counter_ % STATUS_EVERY != 0) return;
    if (counter_ % REDISPLAY_EVERY == 0) {
        if (view_.viewOpen()) view_.redisplay();
        counter_ = 0;
    }
    char text[64];
    std::snprintf(text, sizeof text, "%d Items [Still Fetching]", static_cast<int>(rows_.size()));
    view_.setStatus(text);
}

void FetchDelivery::finished() {
    seen_.clear();
    if (view_.viewOpen()) view_.redisplay();
}

}  // namespace svx
