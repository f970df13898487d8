#pragma once
// The version of the protocol nodes speak and the ports they meet on.
namespace svx {

inline constexpr const char* PROTOCOL_VERSION = "0.943";
inline constexpr int DEFAULT_SERVER_PORT = 9005;
inline constexpr int MANUAL_SERVER_PORT = 9005;

}  // namespace svx
