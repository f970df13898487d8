/*
 * Builds the XML documents a UPnP media server publishes: the root device description and the
 * service descriptions (SCPD) of ContentDirectory and ConnectionManager. Each SCPD is declared as
 * brace-built tables of Action, Argument and Variable values, which scpd() walks in order to write
 * the actions and then the state variables. element() writes every simple tag, and service()
 * writes one entry of the device's service list. The functions are plain string builders that
 * share no state, so any thread may call them at any time.
 */
#include "dlna/DeviceDocuments.h"

#include <initializer_list>

#include "dlna/MediaServerHooks.h"
#include "dlna/XmlText.h"

namespace svx {

namespace {

// One argument of an action. `in` chooses the direction written ("in" or "out"), and `variable`
// names the state variable that gives the argument its type, so it should match a name in the same
// SCPD's variable table.
struct Argument {
    const char* name;
    bool in;
    const char* variable;
};

// The argument list is a std::initializer_list, whose backing array lives only until the end of
// the full expression. Action values must therefore be built and used inside one scpd(...) call,
// as they are below.
struct Action {
    const char* name;
    std::initializer_list<Argument> arguments;
};

// A state variable. `evented` becomes the sendEvents attribute, and an empty `allowed` list means
// no allowedValueList is written.
struct Variable {
    const char* name;
    const char* type;
    bool evented;
    std::initializer_list<const char*> allowed;
};

// Appends <name>text</name>. Only `text` passes through appendXmlText, while `name` is copied as
// it stands, so it must already be a valid tag name; element(s, "name", "Browse") appends
// <name>Browse</name>.
void element(std::string& out, std::string_view name, std::string_view text) {
    out += '<';
    out += name;
    out += '>';
    appendXmlText(out, text);
    out += "</";
    out += name;
    out += '>';
}

// Writes the actionList before the serviceStateTable, keeping the order of both tables. Every
// action gets an argumentList element, even when it has no arguments.
std::string scpd(std::initializer_list<Action> actions, std::initializer_list<Variable> variables) {
    std::string s = "<?xml version=\"1.0\" encoding=\"utf-8\"?>\n"
                    "<scpd xmlns=\"urn:schemas-upnp-org:service-1-0\">"
                    "<specVersion><major>1</major><minor>0</minor></specVersion><actionList>";
    for (const Action& a : actions) {
        s += "<action>";
        element(s, "name", a.name);
        s += "<argumentList>";
        for (const Argument& g : a.arguments) {
            s += "<argument>";
            element(s, "name", g.name);
            element(s, "direction", g.in ? "in" : "out");
            element(s, "relatedStateVariable", g.variable);
            s += "</argument>";
        }
        s += "</argumentList></action>";
    }
    s += "</actionList><serviceStateTable>";
    for (const Variable& v : variables) {
        s += v.evented ? "<stateVariable sendEvents=\"yes\">" : "<stateVariable sendEvents=\"no\">";
        element(s, "name", v.name);
        element(s, "dataType", v.type);
        // Leaves out allowedValueList when there are no values, because that element would
        // otherwise be written empty.
        if (v.allowed.size() > 0) {
            s += "<allowedValueList>";
            for (const char* value : v.allowed) element(s, "allowedValue", value);
            s += "</allowedValueList>";
        }
        s += "</stateVariable>";
    }
    s += "</serviceStateTable></scpd>\n";
    return s;
}

// Writes one <service> entry. The five values are copied as given, in the order UPnP lists them:
// type, id, SCPD URL, control URL and event URL.
void service(std::string& s, std::string_view type, std::string_view id, std::string_view scpdPath,
             std::string_view controlPath, std::string_view eventPath) {
    s += "<service>";
    element(s, "serviceType", type);
    element(s, "serviceId", id);
    element(s, "SCPDURL", scpdPath);
    element(s, "controlURL", controlPath);
    element(s, "eventSubURL", eventPath);
    s += "</service>";
}

}  // namespace

// Only the friendly name, version and uuid come from `f`; the rest is fixed. `f.uuid` must be the
// bare uuid, since "uuid:" is put before it to form the UDN. ContentDirectory is listed before
// ConnectionManager.
std::string deviceDescription(const DeviceFacts& f) {
    std::string s = "<?xml version=\"1.0\" encoding=\"utf-8\"?>\n"
                    "<root xmlns=\"urn:schemas-upnp-org:device-1-0\" xmlns:dlna=\"urn:schemas-dlna-org:device-1-0\">"
                    "<specVersion><major>1</major><minor>1</minor></specVersion><device>";
    element(s, "deviceType", MEDIA_SERVER_DEVICE_TYPE);
    // Written whole rather than through element(), because its tag uses the dlna prefix declared
    // on <root>.
    s += "<dlna:X_DLNADOC>DMS-1.50</dlna:X_DLNADOC>";
    element(s, "friendlyName", f.friendlyName);
    element(s, "manufacturer", MEDIA_SERVER_MANUFACTURER);
    element(s, "manufacturerURL", "https://selvix.org/vorov/");
    element(s, "modelDescription", "The music of every Selvix Vorov node on the local network");
    element(s, "modelName", "Selvix Vorov media server");
    element(s, "modelNumber", f.version);
    element(s, "UDN", "uuid:" + f.uuid);
    s += "<serviceList>";
    service(s, CONTENT_DIRECTORY_TYPE, "urn:upnp-org:serviceId:ContentDirectory", DLNA_CDS_SCPD_PATH,
            DLNA_CDS_CONTROL_PATH, DLNA_CDS_EVENT_PATH);
    service(s, CONNECTION_MANAGER_TYPE, "urn:upnp-org:serviceId:ConnectionManager", DLNA_CMS_SCPD_PATH,
            DLNA_CMS_CONTROL_PATH, DLNA_CMS_EVENT_PATH);
    s += "</serviceList></device></root>\n";
    return s;
}

// Browse and Search return the same four values, with NumberReturned and TotalMatches sharing
// A_ARG_TYPE_Count. SystemUpdateID is the only evented variable here. BrowseFlag allows just its
// two values, which map onto browse()'s `metadata` flag.
std::string contentDirectoryScpd() {
    return scpd(
        {
            {"GetSearchCapabilities", {{"SearchCaps", false, "SearchCapabilities"}}},
            {"GetSortCapabilities", {{"SortCaps", false, "SortCapabilities"}}},
            {"GetSystemUpdateID", {{"Id", false, "SystemUpdateID"}}},
            {"Browse",
             {{"ObjectID", true, "A_ARG_TYPE_ObjectID"},
              {"BrowseFlag", true, "A_ARG_TYPE_BrowseFlag"},
              {"Filter", true, "A_ARG_TYPE_Filter"},
              {"StartingIndex", true, "A_ARG_TYPE_Index"},
              {"RequestedCount", true, "A_ARG_TYPE_Count"},
              {"SortCriteria", true, "A_ARG_TYPE_SortCriteria"},
              {"Result", false, "A_ARG_TYPE_Result"},
              {"NumberReturned", false, "A_ARG_TYPE_Count"},
              {"TotalMatches", false, "A_ARG_TYPE_Count"},
              {"UpdateID", false, "A_ARG_TYPE_UpdateID"}}},
            {"Search",
             {{"ContainerID", true, "A_ARG_TYPE_ObjectID"},
              {"SearchCriteria", true, "A_ARG_TYPE_SearchCriteria"},
              {"Filter", true, "A_ARG_TYPE_Filter"},
              {"StartingIndex", true, "A_ARG_TYPE_Index"},
              {"RequestedCount", true, "A_ARG_TYPE_Count"},
              {"SortCriteria", true, "A_ARG_TYPE_SortCriteria"},
              {"Result", false, "A_ARG_TYPE_Result"},
              {"NumberReturned", false, "A_ARG_TYPE_Count"},
              {"TotalMatches", false, "A_ARG_TYPE_Count"},
              {"UpdateID", false, "A_ARG_TYPE_UpdateID"}}},
        },
        {
            {"SearchCapabilities", "string", false, {}},
            {"SortCapabilities", "string", false, {}},
            {"SystemUpdateID", "ui4", true, {}},
            {"A_ARG_TYPE_ObjectID", "string", false, {}},
            {"A_ARG_TYPE_Result", "string", false, {}},
            {"A_ARG_TYPE_SearchCriteria", "string", false, {}},
            {"A_ARG_TYPE_BrowseFlag", "string", false, {"BrowseMetadata", "BrowseDirectChildren"}},
            {"A_ARG_TYPE_Filter", "string", false, {}},
            {"A_ARG_TYPE_SortCriteria", "string", false, {}},
            {"A_ARG_TYPE_Index", "ui4", false, {}},
            {"A_ARG_TYPE_Count", "ui4", false, {}},
            {"A_ARG_TYPE_UpdateID", "ui4", false, {}},
        });
}

// Has three actions, and every argument is an output except GetCurrentConnectionInfo's
// ConnectionID. SourceProtocolInfo, SinkProtocolInfo and CurrentConnectionIDs are evented, and the
// three ID types are signed i4, unlike the ContentDirectory counts.
std::string connectionManagerScpd() {
    return scpd(
        {
            {"GetProtocolInfo", {{"Source", false, "SourceProtocolInfo"}, {"Sink", false, "SinkProtocolInfo"}}},
            {"GetCurrentConnectionIDs", {{"ConnectionIDs", false, "CurrentConnectionIDs"}}},
            {"GetCurrentConnectionInfo",
             {{"ConnectionID", true, "A_ARG_TYPE_ConnectionID"},
              {"RcsID", false, "A_ARG_TYPE_RcsID"},
              {"AVTransportID", false, "A_ARG_TYPE_AVTransportID"},
              {"ProtocolInfo", false, "A_ARG_TYPE_ProtocolInfo"},
              {"PeerConnectionManager", false, "A_ARG_TYPE_ConnectionManager"},
              {"PeerConnectionID", false, "A_ARG_TYPE_ConnectionID"},
              {"Direction", false, "A_ARG_TYPE_Direction"},
              {"Status", false, "A_ARG_TYPE_ConnectionStatus"}}},
        },
        {
            {"SourceProtocolInfo", "string", true, {}},
            {"SinkProtocolInfo", "string", true, {}},
            {"CurrentConnectionIDs", "string", true, {}},
            {"A_ARG_TYPE_ConnectionStatus", "string", false,
             {"OK", "ContentFormatMismatch", "InsufficientBandwidth", "UnreliableChannel", "Unknown"}},
            {"A_ARG_TYPE_ConnectionManager", "string", false, {}},
            {"A_ARG_TYPE_Direction", "string", false, {"Input", "Output"}},
            {"A_ARG_TYPE_ProtocolInfo", "string", false, {}},
            {"A_ARG_TYPE_ConnectionID", "i4", false, {}},
            {"A_ARG_TYPE_AVTransportID", "i4", false, {}},
            {"A_ARG_TYPE_RcsID", "i4", false, {}},
        });
}

}  // namespace svx
