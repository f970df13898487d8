#pragma once
// Reading a peer's details body into its NodeRecord.
#include <string>

#include "data/NodeRecord.h"

namespace svx {

// Fills `record` from a details body: tokens separated by runs of ':' —
// version, percent-encoded name, track count, password flag, percent-encoded
// contact, playlist count n, then n pairs of Base64 name and raw id. Reading
// ends after the n-th pair, when n is below 1, or at the end of the body;
// fields whose tokens are missing keep their values, and a last pair without
// its id is left out. Never throws except std::bad_alloc; any thread.
void readServerDetails(const std::string& body, NodeRecord& record);

}  // namespace svx
