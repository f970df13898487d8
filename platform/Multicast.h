#pragma once
// UDP multicast: one datagram per fresh socket on the sending side, a
// listener that joins a group on every local address on the receiving side.
#include <cstddef>
#include <cstdint>
#include <vector>

#include "platform/NetAddress.h"

namespace svx {

// Sends one datagram to group:port from a new socket with the given TTL
// (set when above 1). Throws StreamError ("Couldn't set TTL", ...).
void sendMulticast(IpAddress group, int port, int ttl, const char* data, std::size_t size);

// Receives datagrams sent to a group. Used by one thread.
class MulticastListener {
public:
    // Sets SO_REUSEADDR ("Can't reuse local address" on failure), binds
    // every local address at `port` ("Couldn't bind address"), then joins
    // `group` on each of `interfaces` (failures to join are ignored).
    MulticastListener(IpAddress group, int port, const std::vector<IpAddress>& interfaces);
    ~MulticastListener();
    MulticastListener(const MulticastListener&) = delete;
    MulticastListener& operator=(const MulticastListener&) = delete;
    // Waits up to timeoutMs; true when a datagram is waiting.
    bool poll(int timeoutMs);
    // Receives one datagram, cut to `capacity` bytes; returns its length and
    // the sender's address. Does not wait: call it after poll() said a
    // datagram is waiting (with none, returns 0 and sets `from` to 0).
    std::size_t receive(char* buf, std::size_t capacity, IpAddress& from);
    // The socket, for a Poller that waits on it with other things.
    std::intptr_t handle() const { return socket_; }

private:
    std::intptr_t socket_ = -1;
};

}  // namespace svx
