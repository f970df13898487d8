#pragma once
// Our own nodes' extension beyond the list: GET /trackinfo, what is known
// of each track of the list (track, disc, year, genre, length, cover key),
// and GET /art?id=KEY&size=96|512, a cover's thumbnail. Both ask for the
// node's password exactly as /list and /fetch do, and answer 404 where the
// node has nothing to serve (as an older node does). Each writes its whole
// answer on the worker's thread.
#include "server/RequestContext.h"
#include "server/RequestTables.h"

namespace svx {

// The longest thumbnail file served; ours are far smaller.
inline constexpr std::size_t MAX_THUMBNAIL_FILE = 1u << 20;
// How long a browser or peer may keep a thumbnail: its key is its content's hash.
inline constexpr int ART_MAX_AGE_S = 7 * 24 * 3600;

void serveTrackInfo(RequestContext& request, const HeaderMap& headers);
// 304 when "If-None-Match" names the thumbnail's ETag.
void serveArt(RequestContext& request, const QueryParams& params, const HeaderMap& headers);

}  // namespace svx
