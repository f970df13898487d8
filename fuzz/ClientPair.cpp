/*
 * Builds an in-process socket pair and gives one end to the node's TcpStream, keeping the other as
 * the client. The client's bytes are pushed in, then its write side is shut so the server sees end
 * of input.
 */
#include "fuzz/ClientPair.h"

#include <sys/socket.h>
#include <unistd.h>

#include "fuzz/FuzzKit.h"

namespace svx::fuzz {

namespace {

int makePair(int& client) {
    int fds[2];
    if (::socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, fds) != 0) fail("socketpair", __FILE__, __LINE__);
    client = fds[0];
    return fds[1];
}

}  // namespace

ClientPair::ClientPair(std::string_view clientBytes) : server_(makePair(client_)) {
    while (!clientBytes.empty()) {
        ssize_t n = ::send(client_, clientBytes.data(), clientBytes.size(), MSG_DONTWAIT | MSG_NOSIGNAL);
        // A full buffer or an error stops the sending, and the rest of the input is dropped rather
        // than waited for.
        if (n <= 0) break;
        clientBytes.remove_prefix(static_cast<std::size_t>(n));
    }
    ::shutdown(client_, SHUT_WR);
}

ClientPair::~ClientPair() { ::close(client_); }

std::string ClientPair::answer() {
    std::string bytes;
    char block[4096];
    // A non-blocking recv returns -1 once nothing is queued, which ends the loop instead of
    // waiting for more.
    for (ssize_t n; (n = ::recv(client_, block, sizeof block, MSG_DONTWAIT)) > 0;)
        bytes.append(block, static_cast<std::size_t>(n));
    return bytes;
}

}  // namespace svx::fuzz
