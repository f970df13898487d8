#pragma once
// The seam between the media server's two halves: the HTTP listener with
// its content (MediaHttp: control, browsing, streams) and the device half
// (MediaServer: SSDP, the description documents, eventing). The listener
// hands the device half the requests that belong to it through these hooks,
// so neither includes the other's internals.
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "platform/NetAddress.h"

namespace svx {

// Fixed paths on the media server's listener.
inline constexpr std::string_view DLNA_DESCRIPTION_PATH = "/description.xml";
inline constexpr std::string_view DLNA_CDS_SCPD_PATH = "/ContentDirectory.xml";
inline constexpr std::string_view DLNA_CMS_SCPD_PATH = "/ConnectionManager.xml";
inline constexpr std::string_view DLNA_CDS_CONTROL_PATH = "/control/ContentDirectory";
inline constexpr std::string_view DLNA_CMS_CONTROL_PATH = "/control/ConnectionManager";
inline constexpr std::string_view DLNA_CDS_EVENT_PATH = "/event/ContentDirectory";
inline constexpr std::string_view DLNA_CMS_EVENT_PATH = "/event/ConnectionManager";
inline constexpr std::string_view DLNA_MEDIA_PREFIX = "/media/";
// Covers' small thumbnails: /art/NODEKEY/ARTKEY, fetched from the node that has them.
inline constexpr std::string_view DLNA_ART_PREFIX = "/art/";

// A GENA SUBSCRIBE or UNSUBSCRIBE as the listener received it.
struct EventRequest {
    std::string method;  // "SUBSCRIBE" or "UNSUBSCRIBE"
    std::string path;    // one of the event paths above
    // Header values as received, "" when absent.
    std::string callback, nt, sid, timeout;
    IpAddress peer = 0;  // the control point's address, network byte order
};

struct EventAnswer {
    int status = 200;
    std::vector<std::pair<std::string, std::string>> headers;  // SID, TIMEOUT, ...
};

struct MediaServerHooks {
    // The XML document at `path` (the description or an SCPD), nullopt for
    // any other path. Called on the listener's worker threads.
    std::function<std::optional<std::string>(std::string_view path)> document;
    // Answers a SUBSCRIBE or UNSUBSCRIBE. Called on the listener's worker threads.
    std::function<EventAnswer(const EventRequest&)> event;
};

}  // namespace svx
