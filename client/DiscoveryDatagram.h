#pragma once
// The presence and leaving datagrams nodes multicast to find each other, and
// the constants of that exchange. Pure functions; any thread.
#include <cstddef>
#include <optional>
#include <string>

#include "platform/NetAddress.h"
#include "platform/Multicast.h"

namespace svx {

inline constexpr const char* DISCOVERY_GROUP = "224.0.1.20";
inline constexpr int DISCOVERY_PORT = 9000;
inline constexpr int DISCOVERY_TTL = 255;
// Every datagram is sent as exactly this many bytes, NUL-padded.
inline constexpr std::size_t DATAGRAM_SIZE = 10;
// Longer datagrams are cut to this many bytes on receipt.
inline constexpr std::size_t DATAGRAM_RECEIVE_LIMIT = 100;
// A broadcast-learned node silent for this long is forgotten.
inline constexpr std::int64_t SILENCE_LIMIT_S = 120;

inline constexpr char DATAGRAM_PRESENCE = 'A';
inline constexpr char DATAGRAM_LEAVE = 'E';

// A received discovery datagram: its bytes (NUL-terminated copy) and sender.
struct Datagram {
    std::string bytes;
    IpAddress from = 0;
};

// The multicast group as an address value.
IpAddress discoveryGroup();

// "A9005" (or "E9005") followed by zero bytes up to DATAGRAM_SIZE.
std::string formatDatagram(char kind, int port);

// What a received datagram says: its kind byte and the sender's server port.
struct DatagramNotice {
    char kind = 0;
    int port = 0;
};

// The kind byte and the decimal port after it (leading digits, as C atoi
// reads them). Empty for an empty datagram or a port outside 1..65535: no
// node listens there, so asking it would only waste a connection attempt.
std::optional<DatagramNotice> readDatagram(const Datagram& datagram);

// Takes one waiting datagram from the listener: at most
// DATAGRAM_RECEIVE_LIMIT bytes and the sender. False when none was waiting.
// Throws StreamError when the socket fails.
bool receiveDatagram(MulticastListener& listener, Datagram& out);

}  // namespace svx
