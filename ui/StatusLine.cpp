/*
 * Composes the view's status texts: a search count with total play time, fetch progress, and words
 * for a fetch that did not come whole. viewStatusText chooses between the count and the progress
 * and appends the note that fetchOutcomeText gives.
 */
#include "ui/StatusLine.h"

#include <cstdio>

namespace svx {

std::string searchStatusText(std::size_t shownRows, std::int64_t shownSeconds, bool everyRowShown) {
    // Clamped so that none of the h:mm:ss fields can show a minus sign.
    if (shownSeconds < 0) shownSeconds = 0;
    char text[128];
    // For example, 42 filtered rows lasting 3725 seconds give "Found: 42 items [1:02:05]". The row
    // count is cast to int to suit %d.
    std::snprintf(text, sizeof text, "%s%d items [%lld:%02lld:%02lld]", everyRowShown ? "" : "Found: ",
                  static_cast<int>(shownRows), static_cast<long long>(shownSeconds / 3600),
                  static_cast<long long>(shownSeconds / 60 % 60), static_cast<long long>(shownSeconds % 60));
    return text;
}

std::string fetchingStatusText(std::size_t receivedRows) {
    if (receivedRows == 0) return "Fetching Tracklist...";
    return std::to_string(receivedRows) + " Items [Still Fetching]";
}

std::string fetchOutcomeText(const ListFetchOutcome& outcome, const std::string& server) {
    using Kind = ListFetchOutcome::Kind;
    // An empty server name reads as "The server", so each sentence keeps a subject.
    const std::string name = server.empty() ? "The server" : server;
    switch (outcome.kind) {
        case Kind::WHOLE:
        case Kind::STOPPED:
            return "";
        case Kind::UNREACHABLE:
            return "Could not reach " + name;
        case Kind::REFUSED:
            return name + " did not accept the password";
        case Kind::HTTP_ERROR:
            return name + " refused the list (HTTP " + std::to_string(outcome.status) + ")";
        case Kind::NO_ANSWER:
            return name + " did not answer";
        case Kind::CUT:
            break;
    }
    // Only CUT reaches here. For example, 5000 kept of 8000 seen with the body cut gives "Showing
    // 5000 of 8000+ tracks: the list of X is too large to fetch whole".
    if (outcome.damaged) return name + " sent a damaged list: showing " + std::to_string(outcome.kept) + " tracks";
    std::string text = "Showing " + std::to_string(outcome.kept) + " of " + std::to_string(outcome.seen) +
                       (outcome.bodyCut ? "+" : "") + " tracks";
    if (outcome.bodyCut) text += ": the list of " + name + " is too large to fetch whole";
    return text;
}

std::string viewStatusText(std::size_t shownRows, std::int64_t shownSeconds, bool everyRowShown,
                           bool fetching, std::size_t receivedRows, const std::string& note) {
    // With no fetch under way and no row shown, the note stands alone, instead of "0 items
    // [0:00:00] - …".
    if (!fetching && shownRows == 0 && !note.empty()) return note;
    std::string text;
    // Progress replaces the count only while every row is shown. A search during a fetch keeps its
    // count and gains " [Still Fetching]".
    if (fetching && everyRowShown)
        text = fetchingStatusText(receivedRows);
    else
        text = searchStatusText(shownRows, shownSeconds, everyRowShown) + (fetching ? " [Still Fetching]" : "");
    if (!note.empty()) text += " - " + note;
    return text;
}

}  // namespace svx
