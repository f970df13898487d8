#pragma once
// The running node's account of itself, in the file "status" of its node
// directory, for `selvix-node status` and the other local commands: port,
// shared folders, track count, last scan, the peers it knows, and what
// other parts of the node add (the web page's address). Rewritten whole
// (a temporary file renamed), so a reader never sees half of it; removed
// when the node stops. One "key=value" a line; a peer is
// "peer=ADDR:PORT<TAB>TRACKS<TAB>yes|no<TAB>NAME".
//
// The node's own facts (port, folders, scan, web) are written at once. Peers
// come and go in bursts (a hundred on a busy network within seconds), so
// their changes are written together by a writer thread, PEER_WRITE_DELAY
// after the first of them: one write per burst, not one per peer, and the
// node's message thread never waits on the disk. The file is not synced:
// it describes a running process and means nothing after a crash.
//
// Threads: every member may be called from any thread. Owns the writer
// thread, which sleeps while nothing waits to be written.
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "data/NodeRecord.h"
#include "platform/Thread.h"

namespace svx {

inline constexpr const char* STATUS_FILE_NAME = "status";

struct StatusPeer {
    std::string address;  // ADDR:PORT
    std::int64_t tracks = 0;
    bool passwordRequired = false;
    std::string name;
};

// The file as read back.
struct NodeStatus {
    std::int64_t pid = 0;
    int port = 0;
    std::vector<std::string> shares;
    std::int64_t tracks = -1;    // -1: no scan yet
    std::int64_t lastScan = 0;   // seconds since 1970, 0: none yet
    std::vector<StatusPeer> peers;
    std::map<std::string, std::string> other;  // keys this reader does not know (web=...)
};

// Reads the text of a status file; lines it cannot read are passed over.
NodeStatus parseNodeStatus(const std::string& text);

class StatusFile {
public:
    static constexpr std::chrono::milliseconds PEER_WRITE_DELAY{2000};

    explicit StatusFile(std::string nodeDir);
    // Ends the writer and removes the file: the node that wrote it is gone.
    ~StatusFile();
    StatusFile(const StatusFile&) = delete;
    StatusFile& operator=(const StatusFile&) = delete;

    void setPort(int port);
    void setShares(const std::vector<std::string>& folders);
    void setScan(std::int64_t tracks, std::int64_t when);
    void peerJoined(const NodeRecord& record);
    void peerLeft(const NodeRecord& record);
    // Any other "key=value" (the web page's address: "web").
    void set(const std::string& key, const std::string& value);
    // Times the file was written so far.
    std::uint64_t writes() const;

private:
    void write();                              // with mutex_ held
    void writeSoon();                          // with mutex_ held
    void dropPeer(const std::string& address);  // with mutex_ held
    void runWriter();

    const std::string path_;
    mutable std::mutex mutex_;
    std::condition_variable changed_;                   // a peer change waits, or the end
    NodeStatus status_;                                 // guarded by mutex_
    bool unwritten_ = false;                            // guarded by mutex_
    std::chrono::steady_clock::time_point unwrittenSince_;  // guarded by mutex_
    bool ending_ = false;                               // guarded by mutex_
    std::uint64_t writes_ = 0;                          // guarded by mutex_
    std::unique_ptr<Thread> writer_;  // declared last: it uses the above
};

}  // namespace svx
