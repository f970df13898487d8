/*
 * Turns a node record into the Server Details dialog's texts, and picks the owner text that the
 * password prompt shows.
 */
#include "ui/ServerDetails.h"

#include <ctime>

#include "platform/NetAddress.h"

namespace svx {

ServerDetailsText serverDetailsText(const NodeRecord& record, const std::optional<std::string>& hostName) {
    ServerDetailsText text;
    text.name = record.name;
    text.ip = ipToString(record.address);
    // The name is appended only once the lookup has ended; an empty name still appends "()".
    if (hostName) text.ip += "  (" + *hostName + ")";
    text.version = record.version;
    text.port = std::to_string(record.port);
    text.trackCount = std::to_string(record.trackCount);
    const std::time_t seen = static_cast<std::time_t>(record.lastSeen);
    // ctime gives null for a time it cannot show; the field then stays empty.
    if (const char* when = std::ctime(&seen)) text.lastBroadcast = when;
    return text;
}

std::string ownerShown(const std::string& contact) {
    // A contact that is empty or holds only spaces and tabs counts as none, so " " gives
    // "Withheld".
    if (contact.find_first_not_of(" \t") == std::string::npos) return "Withheld";
    return contact;
}

}  // namespace svx
