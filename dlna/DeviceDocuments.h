#pragma once
// The media server's description documents: the device description
// (MediaServer:1 with ContentDirectory:1 and ConnectionManager:1) and the
// two services' SCPDs, listing every action and state variable the
// control half answers. Built once when the server starts; pure; any thread.
#include <string>
#include <string_view>

namespace svx {

inline constexpr std::string_view MEDIA_SERVER_DEVICE_TYPE = "urn:schemas-upnp-org:device:MediaServer:1";
inline constexpr std::string_view CONTENT_DIRECTORY_TYPE = "urn:schemas-upnp-org:service:ContentDirectory:1";
inline constexpr std::string_view CONNECTION_MANAGER_TYPE = "urn:schemas-upnp-org:service:ConnectionManager:1";
inline constexpr std::string_view MEDIA_SERVER_MANUFACTURER = "Selvix Vorov";

struct DeviceFacts {
    std::string friendlyName;  // any bytes: escaped here
    std::string uuid;          // without "uuid:"
    std::string version;       // the program's, for modelNumber
};

std::string deviceDescription(const DeviceFacts& facts);
std::string contentDirectoryScpd();
std::string connectionManagerScpd();

}  // namespace svx
