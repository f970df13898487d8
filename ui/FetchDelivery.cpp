#include "ui/FetchDelivery.h"

#include <cstdio>

#include "data/TextMap.h"

namespace svx {

namespace {

// Artist and title folded to one key; the NUL keeps "ab"+"c" apart from "a"+"bc".
std::string duplicateKey(const MediaItem& item) {
    std::string key = lowerAscii(item.artist);
    key.push_back('\0');
    key += lowerAscii(item.title);
    return key;
}

}  // namespace

bool FetchDelivery::started() {
    if (view_.viewOpen()) view_.clearView();
    seen_.clear();
    counter_ = 0;
    view_.setStatus(STATUS_FETCHING);
    return true;
}

void FetchDelivery::itemFetched(const MediaItem& item, bool keepDuplicates) {
    const bool firstOfItsKind = seen_.insert(duplicateKey(item)).second;
    if (!keepDuplicates && !firstOfItsKind) return;

    rows_.append(viewRecordOf(item));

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
    if (view_.viewOpen()) view_.redisplay();
}

}  // namespace svx
