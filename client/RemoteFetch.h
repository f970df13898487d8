#pragma once
// Pieces of fetching a peer's list (the node's fetchNodeList): its request
// line, its credentials and the play addresses of its tracks. Pure
// functions; any thread.
#include <cstddef>
#include <string>

#include "data/NodeRecord.h"
#include "data/ListParser.h"

namespace svx {

// The user name of Basic credentials between nodes.
inline constexpr const char* BASIC_USER = "SV";
// Attempts at one list before giving up (a 401 answered with a password
// takes one of them).
inline constexpr int LIST_FETCH_ATTEMPTS = 3;

// "GET /list HTTP/1.0" for an empty id, else "GET /playlist?id=<id> HTTP/1.0".
// Bytes of the id outside visible ASCII (space, CR, LF, controls, bytes
// above 0x7E) are percent-encoded, so a stored id can never split the
// request line or add a header; ids made of visible characters, which is all
// a node hands out, travel unchanged.
std::string listRequestLine(const std::string& playlistId);

// "Authorization: Basic " and the Base64 of "SV:<password>", on one line.
std::string basicAuthorizationHeader(const std::string& password);

// "http://" credentials address ":" port "/fetch?fn=": what a track's token
// is appended to. `credentials` is what the node's buildCredentials gives for it.
std::string fetchUrlPrefix(const NodeRecord& node, const std::string& credentials);

// The most of a list body kept in memory: a peer streaming without end is
// cut there and the list is read from what arrived.
std::size_t listBodyLimit();
// Tests lower the limit to see the cut without moving 128 MiB; process-wide.
void setListBodyLimitForTesting(std::size_t limit);
void restoreListBodyLimit();

// What is kept of a received list: every entry up to the memory this
// process can spare for it, in pieces for the view.
ListLimits receivedListLimits();

}  // namespace svx
