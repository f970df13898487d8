// The parts of a connection that are the same on every system; the socket
// calls are in posix/ and win32/.
#include "platform/TcpStream.h"

#include <utility>

namespace svx {

void TcpStream::setReceived(std::string bytes) {
    received_ = std::move(bytes);
    InStream::discardBuffer();
    lend(received_);
    receivedOnly_ = true;
}

void TcpStream::deferWrites() { deferred_ = true; }

std::string TcpStream::takeUnsent() { return std::exchange(unsent_, std::string()); }

}  // namespace svx
