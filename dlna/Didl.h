#pragma once
// The DIDL-Lite documents of Browse and Search answers, and the SOAP
// envelopes around every answer. Every text is escaped (dlna/XmlText); a
// DIDL-Lite document travels inside the answer's Result element, escaped
// once more there.
//
// Threads: a writer is used by one thread; the functions are pure.
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "data/TrackInfo.h"

namespace svx {

inline constexpr std::string_view CDS_TYPE = "urn:schemas-upnp-org:service:ContentDirectory:1";
inline constexpr std::string_view CMS_TYPE = "urn:schemas-upnp-org:service:ConnectionManager:1";
inline constexpr std::string_view MUSIC_TRACK_CLASS = "object.item.audioItem.musicTrack";

struct DidlContainer {
    std::string id, parentId;
    std::string_view title;
    std::string_view upnpClass = "object.container.storageFolder";
    std::size_t childCount = 0;
    std::string_view artist;  // for an album or an artist, "" otherwise
};

struct DidlTrack {
    std::string id, parentId;
    std::string_view title, artist, album;
    std::string url;       // the res URL, on this node
    std::string mimeType;  // of the file's extension
    std::optional<std::uint64_t> size;
    const TrackInfo* info = nullptr;  // what else is known of it, when anything
    std::string artUrl;               // with info: its cover's small picture, "" when none
};

// The protocolInfo of a res: "http-get:*:MIME:" and the DLNA fields that let
// a player seek by bytes.
std::string protocolInfoFor(std::string_view mimeType);

// "H:MM:SS.mmm", as res@duration takes it.
std::string didlDuration(std::uint32_t milliseconds);

class DidlWriter {
public:
    DidlWriter();
    void container(const DidlContainer& c);
    void track(const DidlTrack& t);
    std::size_t count() const { return count_; }
    // The whole document; the writer is spent.
    std::string finish();

private:
    std::string text_;
    std::size_t count_ = 0;
};

// A SOAP answer to `action` of `serviceType` with its out arguments, each
// value escaped here.
std::string soapAnswer(std::string_view serviceType, std::string_view action,
                       const std::vector<std::pair<std::string_view, std::string>>& arguments);
// A SOAP fault carrying a UPnP error code and its description.
std::string soapFault(int code, std::string_view description);

}  // namespace svx
