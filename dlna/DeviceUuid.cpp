/*
 * Keeps the media server's UUID stable across restarts. loadOrCreateDeviceUuid reads the first
 * line of the UUID file in the node directory and keeps it only when isDeviceUuid accepts it.
 * Otherwise it makes a new one with newDeviceUuid and stores it through a temporary file that
 * replaceFileWith puts in place of the old one.
 */
#include "dlna/DeviceUuid.h"

#include <cstdio>
#include <fstream>
#include <random>

#include "platform/FileSystem.h"
#include "platform/Error.h"

namespace svx {

bool isDeviceUuid(std::string_view t) {
    if (t.size() != 36) return false;
    for (std::size_t i = 0; i < t.size(); ++i) {
        const char c = t[i];
        // Dashes sit at offsets 8, 13, 18 and 23 of the 8-4-4-4-12 layout; every other character
        // must be a hex digit of either case.
        if (i == 8 || i == 13 || i == 18 || i == 23) {
            if (c != '-') return false;
        } else if (!((c >= '0' && c <= '9') || (c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F'))) {
            return false;
        }
    }
    return true;
}

std::string newDeviceUuid() {
    std::random_device device;
    unsigned char b[16];
    for (int i = 0; i < 16; i += 4) {
        const unsigned v = device();
        // Each draw fills four bytes, lowest byte first, so four draws cover all 16.
        for (int k = 0; k < 4; ++k) b[i + k] = static_cast<unsigned char>(v >> (8 * k));
    }
    b[6] = static_cast<unsigned char>((b[6] & 0x0F) | 0x40);  // version 4
    b[8] = static_cast<unsigned char>((b[8] & 0x3F) | 0x80);  // the RFC 4122 variant
    // 36 characters plus the terminating NUL.
    char out[37];
    std::snprintf(out, sizeof out, "%02x%02x%02x%02x-%02x%02x-%02x%02x-%02x%02x-%02x%02x%02x%02x%02x%02x", b[0], b[1],
                  b[2], b[3], b[4], b[5], b[6], b[7], b[8], b[9], b[10], b[11], b[12], b[13], b[14], b[15]);
    return out;
}

std::string loadOrCreateDeviceUuid(const std::string& nodeDir) {
    const std::string path = nodeDir + "/" + DEVICE_UUID_FILE;
    {
        std::ifstream in(path);
        std::string line;
        if (in && std::getline(in, line)) {
            // A file saved with CRLF line endings still reads back as the same UUID.
            if (!line.empty() && line.back() == '\r') line.pop_back();
            if (isDeviceUuid(line)) {
                // Upper-case digits are accepted on reading but lowered here, so the caller always
                // gets lower case.
                for (char& c : line)
                    if (c >= 'A' && c <= 'F') c = static_cast<char>(c - 'A' + 'a');
                return line;
            }
        }
    }
    const std::string uuid = newDeviceUuid();
    const std::string temporary = path + ".new";
    {
        std::ofstream out(temporary, std::ios::trunc);
        out << uuid << "\n";
        out.flush();
        if (!out) {
            removeFile(temporary);
            return uuid;
        }
    }
    try {
        replaceFileWith(temporary, path);
    } catch (const StreamError&) {
        removeFile(temporary);
    }
    return uuid;
}

}  // namespace svx
