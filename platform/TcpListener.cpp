// The blocking accept, the same on every system; the socket calls are in
// posix/ and win32/.
#include "platform/TcpListener.h"

namespace svx {

std::unique_ptr<TcpStream> TcpListener::accept(int timeoutMs) {
    if (socket_ == -1) throw StreamError("Couldn't accept a connection: not listening");
    if (!waitForConnection(timeoutMs)) return nullptr;
    std::unique_ptr<TcpStream> accepted;
    switch (acceptNow(accepted)) {
        case AcceptResult::Accepted:
            return accepted;
        // The caller comes back on its next turn: the client gave up first,
        // or the wait was interrupted.
        case AcceptResult::NoneWaiting:
            return nullptr;
        case AcceptResult::OutOfDescriptors:
            break;
    }
    throw StreamError("Couldn't accept a connection: " + lastErrorText());
}

}  // namespace svx
