/*
 * Answers ConnectionManager SOAP actions by name. GetProtocolInfo lists one source entry for each
 * served type and no sink, and the connection queries report the single connection 0. Any other
 * action, or another service type, gets fault 401.
 */
#include "dlna/ConnectionManager.h"

#include "dlna/Didl.h"

namespace svx {

ControlAnswer connectionManagerControl(const SoapRequest& r) {
    if (!sameServiceType(r.serviceType, CMS_TYPE)) return controlFault(401, "Invalid Action");
    const std::string& a = r.action;
    if (a == "GetProtocolInfo") {
        std::string source;
        // Each type goes through protocolInfoFor, and the results are joined with commas and no
        // trailing comma.
        for (std::string_view type : {"audio/mpeg", "audio/ogg", "audio/flac", "audio/wav", "audio/mp4", "audio/webm",
                                      "audio/x-ms-wma", "audio/aiff", "application/octet-stream"}) {
            if (!source.empty()) source += ',';
            source += protocolInfoFor(type);
        }
        return controlAnswer(CMS_TYPE, a, {{"Source", source}, {"Sink", ""}});
    }
    if (a == "GetCurrentConnectionIDs") return controlAnswer(CMS_TYPE, a, {{"ConnectionIDs", "0"}});
    if (a == "GetCurrentConnectionInfo") {
        std::optional<std::string> id = r.argument("ConnectionID");
        if (!id) return controlFault(402, "Invalid Args");
        // Only connection 0 exists, so any other id, even a well-formed one, gets 706 rather than
        // 402.
        if (*id != "0") return controlFault(706, "Invalid connection reference");
        return controlAnswer(CMS_TYPE, a,
                      {{"RcsID", "-1"},
                       {"AVTransportID", "-1"},
                       {"ProtocolInfo", ""},
                       {"PeerConnectionManager", ""},
                       {"PeerConnectionID", "-1"},
                       {"Direction", "Output"},
                       {"Status", "OK"}});
    }
    return controlFault(401, "Invalid Action");
}

}  // namespace svx
