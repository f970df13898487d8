/*
 * Dispatches ContentDirectory SOAP actions. The capability and update-id queries answer fixed or
 * current values. Browse and Search check their arguments, hand the work to the ContentTree, and
 * wrap its DIDL, its counts and the update id read at the start. Faults are built by controlFault
 * with status 500 and answers by controlAnswer with 200. sameServiceType lets a request for any
 * version of the service through.
 */
#include "dlna/ContentDirectory.h"

#include <charconv>

#include "dlna/Didl.h"

namespace svx {

namespace {

// An unsigned 4-byte number as UPnP writes them; nullopt when it is not one.
std::optional<std::size_t> unsignedArgument(const SoapRequest& r, const std::string& name) {
    std::optional<std::string> v = r.argument(name);
    if (!v) return std::nullopt;
    std::string_view s = *v;
    while (!s.empty() && (s.front() == ' ' || s.front() == '\n' || s.front() == '\t' || s.front() == '\r')) s.remove_prefix(1);
    while (!s.empty() && (s.back() == ' ' || s.back() == '\n' || s.back() == '\t' || s.back() == '\r')) s.remove_suffix(1);
    // Parsing into a uint32_t makes from_chars fail above 4294967295, so such a value becomes a
    // fault instead of wrapping. A sign, empty text or trailing junk also fails.
    std::uint32_t n = 0;
    auto [end, ec] = std::from_chars(s.data(), s.data() + s.size(), n);
    if (s.empty() || ec != std::errc() || end != s.data() + s.size()) return std::nullopt;
    return n;
}

}  // namespace

ControlAnswer controlFault(int code, const std::string& description) { return {500, soapFault(code, description)}; }

ControlAnswer controlAnswer(std::string_view service, std::string_view action,
                            const std::vector<std::pair<std::string_view, std::string>>& arguments) {
    return {200, soapAnswer(service, action, arguments)};
}

bool sameServiceType(std::string_view asked, std::string_view ours) {
    // Compares everything before the last colon, which drops the version. So
    // "urn:x:service:ContentDirectory:2" matches "urn:x:service:ContentDirectory:1". When there is
    // no colon, rfind gives npos and substr keeps the whole text.
    return asked.substr(0, asked.rfind(':')) == ours.substr(0, ours.rfind(':'));
}

ControlAnswer ContentDirectory::control(const SoapRequest& r, const std::string& mediaBase) {
    if (!sameServiceType(r.serviceType, CDS_TYPE)) return controlFault(401, "Invalid Action");
    const std::string& a = r.action;
    if (a == "GetSearchCapabilities")
        return controlAnswer(CDS_TYPE, a, {{"SearchCaps", "dc:title,upnp:artist,dc:creator,upnp:album,upnp:class"}});
    if (a == "GetSortCapabilities")
        return controlAnswer(CDS_TYPE, a, {{"SortCaps", "dc:title,upnp:artist,dc:creator,upnp:album"}});
    if (a == "GetSystemUpdateID") return controlAnswer(CDS_TYPE, a, {{"Id", std::to_string(systemUpdateId_())}});
    if (a == "Browse" || a == "Search") {
        // Asked first: a change noticed now lets go of what it changed
        // before this answer reads it.
        const std::uint32_t updateId = systemUpdateId_();
        const bool browse = a == "Browse";
        std::optional<std::string> id = r.argument(browse ? "ObjectID" : "ContainerID");
        std::optional<std::string> flagOrCriteria = r.argument(browse ? "BrowseFlag" : "SearchCriteria");
        std::optional<std::size_t> start = unsignedArgument(r, "StartingIndex");
        std::optional<std::size_t> count = unsignedArgument(r, "RequestedCount");
        // StartingIndex and RequestedCount are required unsigned numbers; SortCriteria is optional
        // and taken as empty when absent.
        if (!id || !flagOrCriteria || !start || !count) return controlFault(402, "Invalid Args");
        const std::string sort = r.argument("SortCriteria").value_or("");
        TreeAnswer t;
        if (browse) {
            if (*flagOrCriteria != "BrowseMetadata" && *flagOrCriteria != "BrowseDirectChildren")
                return controlFault(402, "Invalid Args");
            const bool metadata = *flagOrCriteria == "BrowseMetadata";
            // A metadata browse describes exactly one object, so only a start of 0 is accepted.
            if (metadata && *start != 0) return controlFault(402, "Invalid Args");
            t = tree_.browse(*id, metadata, *start, *count, sort, mediaBase);
        } else {
            t = tree_.search(*id, *flagOrCriteria, *start, *count, sort, mediaBase);
        }
        if (t.error != 0) return controlFault(t.error, t.errorText);
        return controlAnswer(CDS_TYPE, a,
                      {{"Result", std::move(t.didl)},
                       {"NumberReturned", std::to_string(t.returned)},
                       {"TotalMatches", std::to_string(t.total)},
                       {"UpdateID", std::to_string(updateId)}});
    }
    return controlFault(401, "Invalid Action");
}

}  // namespace svx
