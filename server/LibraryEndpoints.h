#pragma once
// The handlers of the node's library and its place in the network:
// GET /list, GET /details, GET /nodes, POST /nodes and GET /playlist.
// Each writes its whole answer on the worker's thread; only GET /list is
// protected by the access check.
#include <cstddef>

#include "server/RequestContext.h"
#include "server/RequestTables.h"

namespace svx {

// A node list posted to us is held in memory before it is parsed; these
// bound what one poster can make us hold and resolve. Past either bound
// the whole request is dropped and logged.
inline constexpr std::size_t MAX_NODE_LIST_BODY = 1024 * 1024;
inline constexpr std::size_t MAX_NODE_LIST_ENTRIES = 10000;
// Longest address or port token of a node list.
inline constexpr std::size_t NODE_LIST_TOKEN_LIMIT = 4096;

// The list file, unchanged, as a file body sent by the I/O stage. Failures
// after the head: logged ("Error in serving list: ..."), the body ends.
void serveList(RequestContext& request, const HeaderMap& headers);
// The details body. Failures propagate to handleRequest.
void serveDetails(RequestContext& request);
// The known-node list without the client's address, with Content-Length.
// Failures: logged ("Error in do KnownNodes: ..."), the answer ends.
void serveNodeList(RequestContext& request);
// Reads the rest of the connection as a node list and posts it, with the
// poster at port 9005 added, to the node's refresh queue as
// MSG_NODES_RECEIVED. Answers nothing. Failures and oversized lists are
// logged ("Error in known nodes fetch: ...") and nothing is posted.
void receiveNodeList(RequestContext& request);
// The content of the shared playlist whose id equals "id" exactly, or 404.
void servePlaylist(RequestContext& request, const QueryParams& params);

}  // namespace svx
