#pragma once
// The texts of the Server Details dialog, one per field.
#include <optional>
#include <string>

#include "data/NodeRecord.h"

namespace svx {

struct ServerDetailsText {
    std::string name;
    std::string ip;  // "a.b.c.d  (host name)"; "()" when the lookup found none; "a.b.c.d" before it ends
    std::string version;
    std::string port;
    std::string trackCount;
    std::string lastBroadcast;  // the C library's ctime form, ending in a line feed
};

// `hostName` is the reverse-lookup name of the record's address ("" for
// none), or nothing while the lookup runs.
ServerDetailsText serverDetailsText(const NodeRecord& record, const std::optional<std::string>& hostName);

// The owner the password prompt shows: the peer's contact, or "Withheld"
// when it gave none. A peer without a contact sends a single space (the
// field codec's empty field), so blank counts as none.
std::string ownerShown(const std::string& contact);

}  // namespace svx
