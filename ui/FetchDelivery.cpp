#include "ui/FetchDelivery.h"

#include <algorithm>
#include <vector>

#include "ui/StatusLine.h"

namespace svx {

namespace {
// A super list may bring a word from every server: a few are enough.
constexpr int NOTES_SHOWN = 3;
}  // namespace

bool FetchDelivery::started() {
    if (view_.viewOpen()) view_.clearView();
    rows_.setNote("");
    rows_.setFetching(true);
    seen_.clear();
    shownAny_ = false;
    notes_.clear();
    noteCount_ = 0;
    view_.setStatus(STATUS_FETCHING);
    return true;
}

void FetchDelivery::tracksFetched(const std::shared_ptr<const TrackList>& piece, bool keepDuplicates) {
    if (!piece || piece->empty()) return;
    std::vector<std::uint32_t> kept;
    kept.reserve(piece->size());
    for (std::size_t i = 0; i < piece->size(); ++i) {
        // Duplicates wanted: no need to know them.
        if (keepDuplicates || seen_.insert(piece, i)) kept.push_back(static_cast<std::uint32_t>(i));
    }
    rows_.append(piece, kept);
    redisplayIfDue();
}

void FetchDelivery::itemFetched(const std::shared_ptr<const TrackList>& list, std::size_t index,
                                bool keepDuplicates) {
    if (!list || index >= list->size()) return;
    if (!keepDuplicates && !seen_.insert(list, index)) return;
    rows_.append(list, index);
    redisplayIfDue();
}

void FetchDelivery::redisplayIfDue() {
    const auto now = clock_();
    if (shownAny_ && now < nextDue_) return;
    shownAny_ = true;
    // The rows added since the last refilter are sorted into the view's
    // order here, on this thread; the view's refilter then only shows them
    // and writes the progress into the status line itself.
    if (!view_.viewOpen()) return;
    rows_.prepareAppended();
    view_.redisplay();
    // Merging costs the rows already shown: a long list is redisplayed less
    // often, so that merging never takes more than a third of the fetch.
    const auto took = clock_() - now;
    nextDue_ = now + std::max<std::chrono::steady_clock::duration>(REDISPLAY_INTERVAL, 2 * took);
}

void FetchDelivery::addNote(const std::string& text) {
    if (text.empty()) return;
    ++noteCount_;
    if (noteCount_ > NOTES_SHOWN) return;
    if (!notes_.empty()) notes_ += "; ";
    notes_ += text;
}

void FetchDelivery::listEnded(const std::string& server, const ListFetchOutcome& outcome) {
    addNote(fetchOutcomeText(outcome, server));
}

void FetchDelivery::failed(const std::string& reason) { addNote(reason); }

void FetchDelivery::finished() {
    seen_.clear();
    std::string note = notes_;
    if (noteCount_ > NOTES_SHOWN) note += "; and " + std::to_string(noteCount_ - NOTES_SHOWN) + " more";
    rows_.setNote(note);
    rows_.setFetching(false);
    if (!view_.viewOpen()) return;
    rows_.prepareAppended();
    view_.redisplay();
}

}  // namespace svx
