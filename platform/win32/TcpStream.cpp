#include "platform/TcpStream.h"

#include <algorithm>
#include <chrono>
#include <climits>
#include <utility>
#include <vector>

#include "platform/ServedFile.h"
#include "platform/WaitSlices.h"
#include "platform/win32/SocketOps.h"

namespace svx {

namespace {

using win32::socketOf;

// Waits are cut into slices that re-check the closed flag: under Wine a
// shutdown() from another thread does not wake a blocked WSAPoll, so the
// slice bounds how long close() takes to reach a waiting owner.
constexpr int SLICE_MS = 20;

using Deadline = SlicedDeadline<SLICE_MS>;

int chunk(std::size_t n) { return static_cast<int>(std::min<std::size_t>(n, INT_MAX)); }

bool transient(int err) { return err == WSAEWOULDBLOCK || err == WSAEINTR || err == WSAEINPROGRESS; }

// Waits up to ms for a connect in progress to end. WSAPoll does not report
// a refused connect on older Windows; select() does, in its except set.
// Returns 0 while still waiting, 1 when connected, else the error code.
int connectResult(SOCKET s, int ms) {
    fd_set writable, failed;
    FD_ZERO(&writable);
    FD_ZERO(&failed);
    FD_SET(s, &writable);
    FD_SET(s, &failed);
    timeval tv{ms / 1000, (ms % 1000) * 1000};
    int n = ::select(0, nullptr, &writable, &failed, &tv);
    if (n == 0) return 0;
    if (n < 0) return ::WSAGetLastError();
    int err = 0;
    int len = sizeof err;
    if (::getsockopt(s, SOL_SOCKET, SO_ERROR, reinterpret_cast<char*>(&err), &len) != 0)
        err = ::WSAGetLastError();
    if (err == 0 && FD_ISSET(s, &failed)) err = WSAECONNREFUSED;  // failed, cause already taken
    return err == 0 ? 1 : err;
}

}  // namespace

TcpStream::TcpStream(IpAddress address, int port) : peer_(address), peerPort_(port) {}

TcpStream::TcpStream(std::intptr_t acceptedSocket) : socket_(acceptedSocket) {
    SOCKET s = socketOf(socket_);
    // Every wait goes through a poll, so the socket never blocks by itself.
    win32::prepareSocket(s);
    sockaddr_in sa{};
    int len = sizeof sa;
    if (::getpeername(s, reinterpret_cast<sockaddr*>(&sa), &len) == 0) {
        peer_ = sa.sin_addr.s_addr;
        peerPort_ = ntohs(sa.sin_port);
    }
    open_ = true;
}

TcpStream::TcpStream(std::intptr_t acceptedSocket, IpAddress peer, int peerPort)
    : socket_(acceptedSocket), open_(true), peer_(peer), peerPort_(peerPort) {}

TcpStream::~TcpStream() {
    if (socket_ == -1) return;
    SOCKET s = socketOf(socket_);
    if (nothingUnread_) {
        ::closesocket(s);
        return;
    }
    // Closing with unread bytes queued makes the system reset the connection,
    // and a reset throws away whatever of our last answer the peer has not
    // read yet. Read them away first, within a bound (the socket does not block).
    char scratch[4096];
    for (int i = 0; i < 64 && ::recv(s, scratch, sizeof scratch, 0) > 0; ++i) {
    }
    ::closesocket(s);
}

void TcpStream::open() {
    const std::string where =
        "Couldn't connect to " + ipToString(peer_) + ":" + std::to_string(peerPort_) + ": ";
    SOCKET s = INVALID_SOCKET;
    {
        std::lock_guard lock(closeMutex_);
        if (closed_) throw StreamError(where + "Connection closed");
        if (open_) throw StreamError(where + "Already connected");
        if (socket_ != -1) ::closesocket(socketOf(socket_));  // left by a failed attempt
        socket_ = -1;
        s = win32::newSocket(SOCK_STREAM, IPPROTO_TCP);
        if (s == INVALID_SOCKET) throw StreamError(where + win32::lastErrorText());
        socket_ = win32::handleOf(s);
    }
    InStream::discardBuffer();
    OutStream::discardBuffer();

    sockaddr_in sa = win32::socketAddress(peer_, peerPort_);
    if (::connect(s, reinterpret_cast<sockaddr*>(&sa), sizeof sa) != 0) {
        int err = ::WSAGetLastError();
        if (!transient(err)) throw StreamError(where + win32::errorText(err));
        Deadline deadline(connectTimeoutMs_);
        for (;;) {
            int result = connectResult(s, deadline.slice());
            if (result == 1) break;
            if (result != 0) throw StreamError(where + win32::errorText(result));
            if (closed_) throw StreamError(where + "Connection closed");
            if (deadline.passed()) throw StreamError(where + "Timed out");
        }
    }

    std::lock_guard lock(closeMutex_);
    if (closed_) throw StreamError(where + "Connection closed");
    open_ = true;
}

std::size_t TcpStream::rawRead(char* buf, std::size_t n) {
    if (closed_) throw StreamError("Connection closed");
    if (receivedOnly_) return 0;  // the received bytes were lent to the buffer
    if (socket_ == -1) throw StreamError("Not connected");
    SOCKET s = socketOf(socket_);
    Deadline deadline(readTimeoutMs_);
    for (;;) {
        // close() only ends our sending direction (see there), so bytes may
        // still come in after it: the flag, not the socket, says we are done.
        if (closed_) throw StreamError("Connection closed");
        int k = ::recv(s, buf, chunk(n), 0);
        if (k >= 0) {
            if (k == 0 && closed_) throw StreamError("Connection closed");
            return static_cast<std::size_t>(k);
        }
        int err = ::WSAGetLastError();
        if (closed_) throw StreamError("Connection closed");
        if (!transient(err))
            throw StreamError("Couldn't read from " + ipToString(peer_) + ": " + win32::errorText(err));
        if (deadline.passed()) throw StreamError("Timed out");
        win32::pollOne(s, POLLRDNORM, deadline.slice());
    }
}

void TcpStream::rawWrite(const char* data, std::size_t n) {
    if (socket_ == -1) throw StreamError("Not connected");
    SOCKET s = socketOf(socket_);
    if (deferred_) {
        if (closed_) throw StreamError("Connection closed");
        std::size_t k = unsent_.empty() ? sendNow(data, n) : 0;
        unsent_.append(data + k, n - k);
        return;
    }
    Deadline deadline(readTimeoutMs_);
    while (n > 0) {
        if (closed_) throw StreamError("Connection closed");
        int k = ::send(s, data, chunk(n), 0);
        if (k > 0) {
            data += k;
            n -= static_cast<std::size_t>(k);
            deadline = Deadline(readTimeoutMs_);
            continue;
        }
        int err = ::WSAGetLastError();
        if (k < 0 && !transient(err)) {
            if (closed_) throw StreamError("Connection closed");
            throw StreamError("Couldn't write to " + ipToString(peer_) + ": " + win32::errorText(err));
        }
        if (deadline.passed()) throw StreamError("Timed out");
        win32::pollOne(s, POLLWRNORM, deadline.slice());
    }
}

bool TcpStream::waitReadable(int ms) {
    if (InStream::buffered() > 0 || receivedOnly_) return true;
    // A read would not block: it fails at once.
    if (closed_ || socket_ == -1) return true;
    Deadline deadline(ms > 0 ? ms : 0);
    for (;;) {
        if (win32::pollOne(socketOf(socket_), POLLRDNORM, ms > 0 ? deadline.slice() : 0)) return true;
        if (closed_) return true;
        if (ms <= 0 || deadline.passed()) return false;
    }
}

void TcpStream::close() {
    std::lock_guard lock(closeMutex_);
    closed_ = true;
    open_ = false;
    // Only the sending direction: on Windows a socket shut for receiving
    // resets the connection when more bytes arrive, and the destructor could
    // no longer read away the rest of a request before it closes the
    // handle. The owner's waits see the flag within a slice; the handle stays
    // valid until the destructor, so the owner never uses a reused one.
    if (socket_ != -1) ::shutdown(socketOf(socket_), SD_SEND);
}

std::ptrdiff_t TcpStream::receiveNow(char* buf, std::size_t n) {
    int k = ::recv(socketOf(socket_), buf, chunk(n), 0);
    if (k >= 0) return k;
    int err = ::WSAGetLastError();
    if (transient(err)) return WOULD_BLOCK;
    throw StreamError("Couldn't read from " + ipToString(peer_) + ": " + win32::errorText(err));
}

std::size_t TcpStream::sendNow(const char* data, std::size_t n) {
    int k = ::send(socketOf(socket_), data, chunk(n), 0);
    if (k >= 0) return static_cast<std::size_t>(k);
    int err = ::WSAGetLastError();
    if (transient(err) || err == WSAENOBUFS) return 0;
    throw StreamError("Couldn't write to " + ipToString(peer_) + ": " + win32::errorText(err));
}

std::size_t TcpStream::sendFileNow(ServedFile& file, std::uint64_t offset, std::size_t n) {
    // No sendfile here: read a block at the offset and send what the socket
    // takes; the rest is read again on the next turn.
    thread_local std::vector<char> block(64 * 1024);
    std::size_t want = std::min(n, block.size());
    std::size_t got = file.readAt(block.data(), want, offset);
    if (got == 0 && want > 0) throw StreamError("File " + file.path() + " ended early");
    return sendNow(block.data(), got);
}

void TcpStream::finishSending() {
    flush();
    if (socket_ != -1) ::shutdown(socketOf(socket_), SD_SEND);
}

}  // namespace svx
