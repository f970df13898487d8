#pragma once
// The server side of HTTP Basic authentication: one fixed user name for
// every node, and the node's own password from its settings.
#include <string_view>

#include "server/RequestContext.h"
#include "server/RequestTables.h"

namespace svx {

inline constexpr std::string_view BASIC_AUTH_USER = "SV";

// True when the request may be served: the node demands no password, or the
// Authorization header carries Basic credentials of BASIC_AUTH_USER with the
// configured password (byte for byte). Otherwise writes the 401 answer and
// returns false; the caller then returns at once. Logs nothing. Worker
// threads; throws StreamError when writing the answer fails.
bool checkAuthorization(RequestContext& request, const HeaderMap& headers);

}  // namespace svx
