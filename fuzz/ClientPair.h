#pragma once
// A connection with its server end wrapped as the node's TcpStream and its
// client end kept here: the client's bytes are sent and its side closed
// before the server end reads, and whatever the server answered is taken
// back without waiting. No network is involved (a local socket pair).
#include <string>
#include <string_view>

#include "platform/TcpStream.h"

namespace svx::fuzz {

class ClientPair {
public:
    // Sends at most what the pair buffers without blocking (some 100 KiB).
    explicit ClientPair(std::string_view clientBytes);
    ~ClientPair();
    ClientPair(const ClientPair&) = delete;
    ClientPair& operator=(const ClientPair&) = delete;

    TcpStream& server() { return server_; }
    // What the server end has written so far.
    std::string answer();

private:
    int client_;
    TcpStream server_;
};

}  // namespace svx::fuzz
