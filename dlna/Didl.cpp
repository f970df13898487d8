/*
 * Builds the XML text of the ContentDirectory answers. DidlWriter appends one container or item
 * element per call to a DIDL-Lite document that its constructor opens and finish closes.
 * protocolInfoFor and didlDuration fill the res attributes of a track. soapAnswer and soapFault
 * wrap an answer or a UPnP error in a SOAP envelope. Values go through appendXmlText by way of the
 * attribute and element helpers.
 */
#include "dlna/Didl.h"

#include <cstdio>

#include "dlna/XmlText.h"

namespace svx {

namespace {

// Appends ` name="value"` with the value escaped; the name is written as given.
void attribute(std::string& out, std::string_view name, std::string_view value) {
    out += ' ';
    out += name;
    out += "=\"";
    appendXmlText(out, value);
    out += '"';
}

void element(std::string& out, std::string_view name, std::string_view value) {
    out += '<';
    out += name;
    out += '>';
    appendXmlText(out, value);
    out += "</";
    out += name;
    out += '>';
}

}  // namespace

std::string protocolInfoFor(std::string_view mimeType) {
    std::string info = "http-get:*:";
    // An empty MIME type is sent as application/octet-stream. Example: "audio/mpeg" gives
    // "http-get:*:audio/mpeg:DLNA.ORG_PN=MP3;DLNA.ORG_OP=01;...", and any other type gets the same
    // fields without the PN profile.
    info += mimeType.empty() ? std::string_view("application/octet-stream") : mimeType;
    info += ':';
    if (mimeType == "audio/mpeg") info += "DLNA.ORG_PN=MP3;";
    // OP=01: seeking by bytes; FLAGS: streaming transfer, background and
    // interactive transfers allowed, DLNA 1.5.
    info += "DLNA.ORG_OP=01;DLNA.ORG_CI=0;DLNA.ORG_FLAGS=01700000000000000000000000000000";
    return info;
}

std::string didlDuration(std::uint32_t ms) {
    char text[32];
    // Example: 3723456 ms gives hours 1, minutes 62 % 60 = 2, seconds 3723 % 60 = 3 and 456 ms, so
    // "1:02:03.456"; hours are not wrapped.
    std::snprintf(text, sizeof text, "%u:%02u:%02u.%03u", ms / 3600000u, ms / 60000u % 60u, ms / 1000u % 60u,
                  ms % 1000u);
    return text;
}

DidlWriter::DidlWriter() {
    text_ = "<DIDL-Lite xmlns=\"urn:schemas-upnp-org:metadata-1-0/DIDL-Lite/\" "
            "xmlns:dc=\"http://purl.org/dc/elements/1.1/\" xmlns:upnp=\"urn:schemas-upnp-org:metadata-1-0/upnp/\" "
            "xmlns:dlna=\"urn:schemas-dlna-org:metadata-1-0/\">";
}

void DidlWriter::container(const DidlContainer& c) {
    text_ += "<container";
    attribute(text_, "id", c.id);
    attribute(text_, "parentID", c.parentId);
    // Containers are marked read-only, and searchable="1" tells the client it may run Search under
    // them.
    attribute(text_, "restricted", "1");
    attribute(text_, "searchable", "1");
    attribute(text_, "childCount", std::to_string(c.childCount));
    text_ += '>';
    element(text_, "dc:title", c.title);
    element(text_, "upnp:class", c.upnpClass);
    if (!c.artist.empty()) {
        element(text_, "upnp:artist", c.artist);
        element(text_, "dc:creator", c.artist);
    }
    text_ += "</container>";
    ++count_;
}

void DidlWriter::track(const DidlTrack& t) {
    text_ += "<item";
    attribute(text_, "id", t.id);
    attribute(text_, "parentID", t.parentId);
    attribute(text_, "restricted", "1");
    text_ += '>';
    element(text_, "dc:title", t.title);
    element(text_, "upnp:class", MUSIC_TRACK_CLASS);
    element(text_, "upnp:artist", t.artist);
    element(text_, "dc:creator", t.artist);
    element(text_, "upnp:album", t.album);
    // Track number, genre, year and album art are written only when info is given; a zero track or
    // year, or an empty genre, leaves its element out, and a year becomes January 1 of it.
    if (t.info) {
        if (t.info->track > 0) element(text_, "upnp:originalTrackNumber", std::to_string(t.info->track));
        if (!t.info->genre.empty()) element(text_, "upnp:genre", t.info->genre);
        if (t.info->year > 0) element(text_, "dc:date", std::to_string(t.info->year) + "-01-01");
        if (!t.artUrl.empty()) {
            text_ += "<upnp:albumArtURI dlna:profileID=\"JPEG_TN\">";
            appendXmlText(text_, t.artUrl);
            text_ += "</upnp:albumArtURI>";
        }
    }
    text_ += "<res";
    attribute(text_, "protocolInfo", protocolInfoFor(t.mimeType));
    // size is left out when unknown, and duration when info is missing or gives zero.
    if (t.size) attribute(text_, "size", std::to_string(*t.size));
    if (t.info && t.info->durationMs > 0) attribute(text_, "duration", didlDuration(t.info->durationMs));
    text_ += '>';
    appendXmlText(text_, t.url);
    text_ += "</res></item>";
    ++count_;
}

std::string DidlWriter::finish() {
    text_ += "</DIDL-Lite>";
    return std::move(text_);
}

std::string soapAnswer(std::string_view serviceType, std::string_view action,
                       const std::vector<std::pair<std::string_view, std::string>>& arguments) {
    std::string out = "<?xml version=\"1.0\" encoding=\"utf-8\"?>\n"
                      "<s:Envelope xmlns:s=\"http://schemas.xmlsoap.org/soap/envelope/\" "
                      "s:encodingStyle=\"http://schemas.xmlsoap.org/soap/encoding/\"><s:Body><u:";
    out += action;
    out += "Response xmlns:u=\"";
    out += serviceType;
    out += "\">";
    // Each out argument becomes an element named as given, holding its escaped value, in the order
    // of the vector.
    for (const auto& [name, value] : arguments) element(out, name, value);
    out += "</u:";
    out += action;
    out += "Response></s:Body></s:Envelope>\n";
    return out;
}

std::string soapFault(int code, std::string_view description) {
    std::string out = "<?xml version=\"1.0\" encoding=\"utf-8\"?>\n"
                      "<s:Envelope xmlns:s=\"http://schemas.xmlsoap.org/soap/envelope/\" "
                      "s:encodingStyle=\"http://schemas.xmlsoap.org/soap/encoding/\"><s:Body><s:Fault>"
                      "<faultcode>s:Client</faultcode><faultstring>UPnPError</faultstring><detail>"
                      "<UPnPError xmlns=\"urn:schemas-upnp-org:control-1-0\">";
    element(out, "errorCode", std::to_string(code));
    element(out, "errorDescription", description);
    out += "</UPnPError></detail></s:Fault></s:Body></s:Envelope>\n";
    return out;
}

}  // namespace svx
