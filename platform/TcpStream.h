#pragma once
// A buffered TCP connection: reads by byte, line and token through InStream,
// writes through OutStream. Made unconnected for a client (open() connects)
// or handed over connected by TcpListener::accept.
//
// Threads: one thread uses the stream; close() may also be called from any
// other thread and wakes a blocked connect, read or write at once; they then
// throw StreamError("Connection closed"), so an aborted transfer never reads
// as a complete one. close() is final: an open() after it throws too, so a
// stream closed before its connect starts is not connected after all. The
// socket handle is released only by the destructor, so a concurrent close()
// never touches a reused handle.
#include <atomic>
#include <cstddef>
#include <cstdint>
#include <mutex>
#include <string>

#include "platform/NetAddress.h"
#include "platform/Stream.h"

namespace svx {

class ServedFile;

class TcpStream : public InStream, public OutStream {
public:
    // A client stream to address:port; not yet connected.
    TcpStream(IpAddress address, int port);
    // An accepted connection (used by TcpListener).
    explicit TcpStream(std::intptr_t acceptedSocket);
    // An accepted connection already made non-blocking, whose peer is known.
    TcpStream(std::intptr_t acceptedSocket, IpAddress peer, int peerPort);
    ~TcpStream() override;

    // Connects; throws StreamError ("Connection refused", "Timed out", ...).
    // Waits at most the connect time-out.
    void open();
    // 0 means no limit. The read time-out bounds the wait for each next
    // byte (an idle peer), not the whole transfer; when it expires a read
    // throws StreamError("Timed out"). It bounds a write that makes no
    // progress (a peer that stopped reading) the same way.
    void setConnectTimeout(int ms) { connectTimeoutMs_ = ms; }
    void setReadTimeout(int ms) { readTimeoutMs_ = ms; }

    // True from a successful open or accept until close().
    bool isOpen() const { return open_.load(); }
    // Waits up to ms for data or the end of the stream; true when a read
    // would not block.
    bool waitReadable(int ms);
    // Ends the connection in both directions. Unsent buffered bytes are
    // dropped; call flush() first to send them. Any thread.
    void close();
    // Flushes, then ends the sending direction so the peer sees the end.
    void finishSending();

    IpAddress peerAddress() const { return peer_; }
    int peerPort() const { return peerPort_; }

    // ---- For a server's I/O stage: calls that never wait. ----
    static constexpr std::ptrdiff_t WOULD_BLOCK = -1;
    // The socket, to be watched by a Poller.
    std::intptr_t handle() const { return socket_; }
    // Reads what has arrived: the count (> 0), 0 at the end of the stream,
    // or WOULD_BLOCK. Throws StreamError when the connection failed.
    std::ptrdiff_t receiveNow(char* buf, std::size_t n);
    // Hands bytes to the system: the count it took at once (0 when the
    // socket is full). Throws StreamError when the connection failed.
    std::size_t sendNow(const char* data, std::size_t n);
    // Sends up to n bytes of `file` from `offset` (sendfile where there is
    // one): the count taken, 0 when the socket is full. Throws StreamError
    // when the connection failed, the file could not be read, or it ended
    // before `offset + n` (it shrank while being sent). On POSIX the calling
    // thread keeps SIGPIPE blocked afterwards (a peer gone is an error here,
    // not the end of the process).
    std::size_t sendFileNow(ServedFile& file, std::uint64_t offset, std::size_t n);
    // The request bytes the I/O stage read: reads return them and then the
    // end of the stream, never waiting on the socket.
    void setReceived(std::string bytes);
    // From now on writes never wait: what the socket does not take at once
    // is kept, in order, for takeUnsent().
    void deferWrites();
    // The bytes deferred writes kept (call flush() first), moved out.
    std::string takeUnsent();
    // The following sends say that more comes at once (a file body after
    // its head), so the two share packets.
    void setMoreFollows(bool more) { moreFollows_ = more; }
    // Tells the destructor that no unread request bytes can be queued, so it
    // need not read them away before closing.
    void setNothingUnread() { nothingUnread_ = true; }

protected:
    std::size_t rawRead(char* buf, std::size_t n) override;
    void rawWrite(const char* data, std::size_t n) override;

private:
    std::intptr_t socket_ = -1;
    std::atomic<bool> open_{false};
    std::atomic<bool> closed_{false};  // set by close(), never cleared
    std::mutex closeMutex_;            // serialises close() with open()'s changes of socket_
    IpAddress peer_ = 0;
    int peerPort_ = 0;
    int connectTimeoutMs_ = 0;
    int readTimeoutMs_ = 0;
    // Set by setReceived(): reads are served from `received_` only.
    bool receivedOnly_ = false;
    std::string received_;
    bool deferred_ = false;      // set by deferWrites()
    std::string unsent_;         // kept by deferred writes
    bool moreFollows_ = false;
    bool nothingUnread_ = false;
};

}  // namespace svx
