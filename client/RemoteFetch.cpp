// The pieces of a list fetch that need no node: the request line, the
// credentials, the play addresses and the limits of what is kept.
#include "client/RemoteFetch.h"

#include <atomic>
#include <cstdio>

#include "data/ListParser.h"
#include "data/Base64.h"

namespace svx {

namespace {

// The plug-in lives in a 32-bit player whose 2 GiB of addresses it shares:
// there a list body and the tracks kept from it get a quarter of that at
// most; a 64-bit process can afford more.
#if defined(_WIN32) && !defined(_WIN64)
constexpr std::size_t DEFAULT_BODY_LIMIT = 64u * 1024 * 1024;
constexpr std::size_t HELD_TRACK_BYTES = 256u * 1024 * 1024;
#else
constexpr std::size_t DEFAULT_BODY_LIMIT = MAX_LIST_TEXT;
constexpr std::size_t HELD_TRACK_BYTES = std::size_t{1} << 30;
#endif
// The text of a list is never held whole, so more of it may be read than
// kept: enough to count the entries of the largest list a peer may send.
constexpr std::size_t COUNTED_TEXT = 2 * MAX_LIST_TEXT;

std::atomic<std::size_t> listBodyLimitBytes{DEFAULT_BODY_LIMIT};

bool visibleAscii(unsigned char c) { return c >= 0x21 && c <= 0x7E; }

}  // namespace

std::string listRequestLine(const std::string& playlistId) {
    if (playlistId.empty()) return "GET /list HTTP/1.0";
    std::string line = "GET /playlist?id=";
    for (unsigned char c : playlistId) {
        if (visibleAscii(c)) {
            line += static_cast<char>(c);
        } else {
            char escape[4];
            std::snprintf(escape, sizeof escape, "%%%02X", c);
            line += escape;
        }
    }
    return line + " HTTP/1.0";
}

std::string basicAuthorizationHeader(const std::string& password) {
    // One line: the encoder's line breaks would end the header early.
    return "Authorization: Basic " + base64Encode(std::string(BASIC_USER) + ":" + password, false);
}

std::string fetchUrlPrefix(const NodeRecord& node, const std::string& credentials) {
    return "http://" + credentials + node.describeNode() + "/fetch?fn=";
}

std::size_t listBodyLimit() { return listBodyLimitBytes.load(); }
void setListBodyLimitForTesting(std::size_t limit) { listBodyLimitBytes.store(limit); }
void restoreListBodyLimit() { listBodyLimitBytes.store(DEFAULT_BODY_LIMIT); }

ListLimits receivedListLimits() {
    ListLimits limits;
    limits.textLimit = COUNTED_TEXT;
    limits.byteLimit = HELD_TRACK_BYTES;
    return limits;
}

}  // namespace svx
