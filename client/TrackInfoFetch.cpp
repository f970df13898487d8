/*
 * Both fetches go through one helper, get, which opens a registered request with the optional
 * Basic password and reads the body up to a size limit. It returns the status, or -1 when an Error
 * is thrown. fetchTrackInfo decodes the body only on a 200. fetchArt checks its key and size
 * before opening any connection, and accepts only a body that starts like a JPEG and was not cut.
 * trackTokenOf gives the key that trackinfo entries are looked up by.
 */
#include "client/TrackInfoFetch.h"

#include "client/RegisteredRequest.h"
#include "client/RemoteFetch.h"
#include "platform/Error.h"

namespace svx {

namespace {

int get(ClientConnections& registry, const NodeRecord& peer, const std::string& target,
        const std::optional<std::string>& password, int timeoutMs, std::size_t limit, std::string& body) {
    RegisteredRequest request(registry, peer, timeoutMs);
    try {
        request->open();
        request->setRequestLine("GET " + target + " HTTP/1.0");
        if (password) request->addHeader(basicAuthorizationHeader(*password));
        body = request->exchange(limit);
        // On a failed exchange the body is "" while the status stays whatever was read, possibly
        // -1.
        return request->statusCode();
    } catch (const Error&) {
        return -1;
    }
}

}  // namespace

PeerAnswer<TrackInfoMap> fetchTrackInfo(ClientConnections& registry, const NodeRecord& peer,
                                        const std::optional<std::string>& password, int timeoutMs) {
    PeerAnswer<TrackInfoMap> answer;
    std::string body;
    answer.status = get(registry, peer, std::string(TRACK_INFO_PATH), password, timeoutMs, MAX_TRACK_INFO_BODY, body);
    if (answer.status == 200) answer.value = decodeTrackInfoBody(body, MAX_TRACK_INFO_ENTRIES);
    return answer;
}

PeerAnswer<std::string> fetchArt(ClientConnections& registry, const NodeRecord& peer, const std::string& key,
                                 int size, const std::optional<std::string>& password, int timeoutMs) {
    PeerAnswer<std::string> answer;
    if (!isArtKey(key) || (size != ART_SMALL && size != ART_LARGE)) {
        answer.status = 404;
        return answer;
    }
    std::string body;
    std::string target = std::string(ART_PATH) + "?id=" + key + "&size=" + std::to_string(size);
    answer.status = get(registry, peer, target, password, timeoutMs, MAX_ART_BODY, body);
    // Only a whole JPEG: a body cut at the limit, or anything else, is none.
    if (answer.status == 200 && body.size() < MAX_ART_BODY && body.size() > 4 &&
        body.compare(0, 3, "\xFF\xD8\xFF") == 0)
        answer.value = std::move(body);
    return answer;
}

std::string trackTokenOf(const std::string& location) {
    // rfind takes the last "fn=": in ".../fetch?fn=ab12&x=1#t" the token is "ab12", cut at the
    // first '&' or '#'.
    std::size_t at = location.rfind("fn=");
    if (at == std::string::npos) return "";
    std::string token = location.substr(at + 3);
    return token.substr(0, token.find_first_of("&#"));
}

}  // namespace svx
