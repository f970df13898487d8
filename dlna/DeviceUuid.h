#pragma once
// The media server's UUID, the same across restarts: kept in the file
// "dlna-uuid" of the node directory. A missing or unreadable file, or one
// that does not hold a UUID, gets a new random one (version 4), written
// through a temporary file and a rename so no half-written UUID is left.
//
// Threads: any; two callers on one directory at once are not expected (the
// node directory is locked by one node).
#include <string>
#include <string_view>

namespace svx {

inline constexpr const char* DEVICE_UUID_FILE = "dlna-uuid";

// The UUID (36 characters, lower case, without "uuid:"). When it cannot be
// written, the new UUID is still returned (it lasts until the node stops).
std::string loadOrCreateDeviceUuid(const std::string& nodeDir);

// True for 8-4-4-4-12 hexadecimal digits.
bool isDeviceUuid(std::string_view text);

// A new random UUID of version 4.
std::string newDeviceUuid();

}  // namespace svx
