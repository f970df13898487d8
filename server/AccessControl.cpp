/*
 * Decides whether a request may be served under HTTP Basic authentication. It checks the
 * Authorization header against the node's settings and writes a 401 with a WWW-Authenticate
 * challenge when the check fails.
 */
#include "server/AccessControl.h"

#include <string>

#include "server/ServedNode.h"
#include "data/TextMap.h"
#include "data/Base64.h"
#include "server/HttpAnswers.h"

namespace svx {

namespace {

bool isSchemeEnd(char c) { return c == ':' || c == ' '; }

// True when `value` is Basic credentials of BASIC_AUTH_USER with `password`.
bool credentialsMatch(std::string_view value, const std::string& password) {
    std::size_t pos = 0;
    while (pos < value.size() && !isSchemeEnd(value[pos])) ++pos;
    // The scheme word ends at the first ':' or space and is compared after lowerAscii. The whole
    // run of separators is then skipped before the Base64 text.
    if (lowerAscii(value.substr(0, pos)) != "basic") return false;
    while (pos < value.size() && isSchemeEnd(value[pos])) ++pos;

    std::string decoded = base64Decode(value.substr(pos));
    std::size_t colon = decoded.find(':');
    std::string_view user = std::string_view(decoded).substr(0, colon);
    // With no colon, the whole decoded text is the user and the presented password is empty.
    std::string_view presented =
        colon == std::string::npos ? std::string_view() : std::string_view(decoded).substr(colon + 1);
    return user == BASIC_AUTH_USER && presented == password;
}

void writeUnauthorized(RequestContext& request) {
    TcpStream& out = request.connection;
    out.writeLine("HTTP/1.1 401 Authorization Required");
    out.writeLine(SERVER_LINE);
    out.writeLine("WWW-Authenticate: Basic");
    out.writeLine(CONNECTION_CLOSE);
    out.writeLine("");
    out.flush();
}

}  // namespace

bool checkAuthorization(RequestContext& request, const HeaderMap& headers) {
    auto settings = request.node.settings();
    if (!settings->passwordEnabled) return true;
    std::string value = headers.get("authorization");
    if (!value.empty() && credentialsMatch(value, settings->password)) return true;
    writeUnauthorized(request);
    return false;
}

}  // namespace svx
