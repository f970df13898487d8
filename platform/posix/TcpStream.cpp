#include "platform/TcpStream.h"

#include <fcntl.h>
#include <netinet/in.h>
#include <pthread.h>
#include <signal.h>
#include <sys/sendfile.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <utility>

#include "platform/ServedFile.h"
#include "platform/WaitSlices.h"
#include "platform/posix/SocketOps.h"

namespace svx {

namespace {


// Waits are cut into slices that re-check the closed flag. close() wakes a
// wait at once through shutdown(); the slice only bounds the cases where the
// system does not report that (a connect in progress).
constexpr int SLICE_MS = 50;

int fdOf(std::intptr_t s) { return static_cast<int>(s); }

using Deadline = SlicedDeadline<SLICE_MS>;

}  // namespace

TcpStream::TcpStream(IpAddress address, int port) : peer_(address), peerPort_(port) {}

TcpStream::TcpStream(std::intptr_t acceptedSocket) : socket_(acceptedSocket) {
    int fd = fdOf(socket_);
    // Every wait goes through poll(), so the socket never blocks by itself.
    ::fcntl(fd, F_SETFL, ::fcntl(fd, F_GETFL) | O_NONBLOCK);
    ::fcntl(fd, F_SETFD, FD_CLOEXEC);
    sockaddr_in sa{};
    socklen_t len = sizeof sa;
    if (::getpeername(fd, reinterpret_cast<sockaddr*>(&sa), &len) == 0) {
        peer_ = sa.sin_addr.s_addr;
        peerPort_ = ntohs(sa.sin_port);
    }
    open_ = true;
}

TcpStream::TcpStream(std::intptr_t acceptedSocket, IpAddress peer, int peerPort)
    : socket_(acceptedSocket), open_(true), peer_(peer), peerPort_(peerPort) {}

TcpStream::~TcpStream() {
    if (socket_ < 0) return;
    int fd = fdOf(socket_);
    if (nothingUnread_) {
        ::close(fd);
        return;
    }
    // Closing with unread bytes queued makes the system reset the connection,
    // and a reset throws away whatever of our last answer the peer has not
    // read yet. Read them away first, within a bound.
    char scratch[4096];
    for (int i = 0; i < 64 && ::recv(fd, scratch, sizeof scratch, MSG_DONTWAIT) > 0; ++i) {
    }
    ::close(fd);
}

void TcpStream::open() {
    const std::string where =
        "Couldn't connect to " + ipToString(peer_) + ":" + std::to_string(peerPort_) + ": ";
    int fd = -1;
    {
        std::lock_guard lock(closeMutex_);
        if (closed_) throw StreamError(where + "Connection closed");
        if (open_) throw StreamError(where + "Already connected");
        if (socket_ >= 0) ::close(fdOf(socket_));  // left by a failed attempt
        socket_ = -1;
        fd = ::socket(AF_INET, SOCK_STREAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0);
        if (fd < 0) throw StreamError(where + posix::errorText());
        socket_ = fd;
    }
    InStream::discardBuffer();
    OutStream::discardBuffer();

    sockaddr_in sa = posix::socketAddress(peer_, peerPort_);
    if (::connect(fd, reinterpret_cast<sockaddr*>(&sa), sizeof sa) != 0) {
        if (errno != EINPROGRESS && errno != EINTR) throw StreamError(where + posix::errorText());
        Deadline deadline(connectTimeoutMs_);
        while (!posix::pollOne(fd, POLLOUT, deadline.slice())) {
            if (closed_) throw StreamError(where + "Connection closed");
            if (deadline.passed()) throw StreamError(where + "Timed out");
        }
        int err = 0;
        socklen_t len = sizeof err;
        if (::getsockopt(fd, SOL_SOCKET, SO_ERROR, &err, &len) != 0) err = errno;
        if (err != 0) throw StreamError(where + posix::errorText(err));
    }

    std::lock_guard lock(closeMutex_);
    if (closed_) throw StreamError(where + "Connection closed");
    open_ = true;
}

std::size_t TcpStream::rawRead(char* buf, std::size_t n) {
    if (closed_) throw StreamError("Connection closed");
    if (receivedOnly_) return 0;  // the received bytes were lent to the buffer
    if (socket_ < 0) throw StreamError("Not connected");
    int fd = fdOf(socket_);
    Deadline deadline(readTimeoutMs_);
    for (;;) {
        ssize_t k = ::recv(fd, buf, n, MSG_DONTWAIT);
        // A local close() shows as the end of the stream or an error here;
        // report it as what it is.
        if (k <= 0 && closed_) throw StreamError("Connection closed");
        if (k >= 0) return static_cast<std::size_t>(k);
        if (errno != EAGAIN && errno != EWOULDBLOCK && errno != EINTR)
            throw StreamError("Couldn't read from " + ipToString(peer_) + ": " + posix::errorText());
        if (deadline.passed()) throw StreamError("Timed out");
        posix::pollOne(fd, POLLIN, deadline.slice());
    }
}

void TcpStream::rawWrite(const char* data, std::size_t n) {
    if (socket_ < 0) throw StreamError("Not connected");
    int fd = fdOf(socket_);
    if (deferred_) {
        if (closed_) throw StreamError("Connection closed");
        std::size_t k = unsent_.empty() ? sendNow(data, n) : 0;
        unsent_.append(data + k, n - k);
        return;
    }
    Deadline deadline(readTimeoutMs_);
    while (n > 0) {
        if (closed_) throw StreamError("Connection closed");
        ssize_t k = ::send(fd, data, n, MSG_NOSIGNAL | MSG_DONTWAIT);
        if (k > 0) {
            data += k;
            n -= static_cast<std::size_t>(k);
            deadline = Deadline(readTimeoutMs_);
            continue;
        }
        if (k < 0 && errno != EAGAIN && errno != EWOULDBLOCK && errno != EINTR) {
            if (closed_) throw StreamError("Connection closed");
            throw StreamError("Couldn't write to " + ipToString(peer_) + ": " + posix::errorText());
        }
        if (deadline.passed()) throw StreamError("Timed out");
        posix::pollOne(fd, POLLOUT, deadline.slice());
    }
}

bool TcpStream::waitReadable(int ms) {
    if (InStream::buffered() > 0 || receivedOnly_) return true;
    // A read would not block: it fails at once.
    if (closed_ || socket_ < 0) return true;
    Deadline deadline(ms > 0 ? ms : 0);
    for (;;) {
        if (posix::pollOne(fdOf(socket_), POLLIN, ms > 0 ? deadline.slice() : 0)) return true;
        if (closed_) return true;
        if (ms <= 0 || deadline.passed()) return false;
    }
}

void TcpStream::close() {
    std::lock_guard lock(closeMutex_);
    closed_ = true;
    open_ = false;
    // Wakes the owner's poll() at once; the handle stays valid until the
    // destructor, so the owner never uses a number reused by another socket.
    if (socket_ >= 0) ::shutdown(fdOf(socket_), SHUT_RDWR);
}

std::ptrdiff_t TcpStream::receiveNow(char* buf, std::size_t n) {
    for (;;) {
        ssize_t k = ::recv(fdOf(socket_), buf, n, 0);
        if (k >= 0) return k;
        if (errno == EINTR) continue;
        if (errno == EAGAIN || errno == EWOULDBLOCK) return WOULD_BLOCK;
        throw StreamError("Couldn't read from " + ipToString(peer_) + ": " + posix::errorText());
    }
}

std::size_t TcpStream::sendNow(const char* data, std::size_t n) {
    const int flags = MSG_NOSIGNAL | (moreFollows_ ? MSG_MORE : 0);
    for (;;) {
        ssize_t k = ::send(fdOf(socket_), data, n, flags);
        if (k >= 0) return static_cast<std::size_t>(k);
        if (errno == EINTR) continue;
        if (errno == EAGAIN || errno == EWOULDBLOCK) return 0;
        throw StreamError("Couldn't write to " + ipToString(peer_) + ": " + posix::errorText());
    }
}

std::size_t TcpStream::sendFileNow(ServedFile& file, std::uint64_t offset, std::size_t n) {
    // sendfile() has no MSG_NOSIGNAL: a peer gone would kill the process
    // with SIGPIPE. The signal goes to the calling thread, so blocking it
    // there (once per thread) turns it into the EPIPE it should be.
    thread_local bool pipeSignalBlocked = [] {
        sigset_t pipe;
        sigemptyset(&pipe);
        sigaddset(&pipe, SIGPIPE);
        return pthread_sigmask(SIG_BLOCK, &pipe, nullptr) == 0;
    }();
    (void)pipeSignalBlocked;
    off_t at = static_cast<off_t>(offset);
    for (;;) {
        ssize_t k = ::sendfile(fdOf(socket_), static_cast<int>(file.handle()), &at, n);
        if (k > 0) return static_cast<std::size_t>(k);
        if (k == 0) {
            if (n == 0) return 0;
            throw StreamError("File " + file.path() + " ended early");
        }
        if (errno == EINTR) continue;
        if (errno == EAGAIN || errno == EWOULDBLOCK) return 0;
        if (errno == EPIPE || errno == ECONNRESET || errno == ENOTCONN)
            throw StreamError("Couldn't write to " + ipToString(peer_) + ": " + posix::errorText());
        throw StreamError("Couldn't read " + file.path() + ": " + posix::errorText());
    }
}

void TcpStream::finishSending() {
    flush();
    if (socket_ >= 0) ::shutdown(fdOf(socket_), SHUT_WR);
}

}  // namespace svx
