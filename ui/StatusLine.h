#pragma once
// The view's status line after a search. Pure; any thread.
#include <cstddef>
#include <cstdint>
#include <string>

#include "node/ListFetchOutcome.h"

namespace svx {

// "N items [h:mm:ss]" when every row is shown, else "Found: N items
// [h:mm:ss]", with the summed lengths of the rows shown.
std::string searchStatusText(std::size_t shownRows, std::int64_t shownSeconds, bool everyRowShown);

// While a fetch goes on: "Fetching Tracklist..." before the first row, then
// "N Items [Still Fetching]" with the rows received so far.
std::string fetchingStatusText(std::size_t receivedRows);

// The words for a list that did not come whole, from the server named
// `server`: why nothing came, or how much of it is shown ("Showing N of M
// tracks"); "" for a whole list or a fetch that was called off.
std::string fetchOutcomeText(const ListFetchOutcome& outcome, const std::string& server);

// The status line of the view after a refilter: the search's count, or the
// fetch's progress while one goes on, followed by what the last fetch has
// to say (`note`); the note alone when no row is shown.
std::string viewStatusText(std::size_t shownRows, std::int64_t shownSeconds, bool everyRowShown,
                           bool fetching, std::size_t receivedRows, const std::string& note);

}  // namespace svx
