#pragma once
// The node-list exchange: asking a peer for its details, swapping node lists
// with it, taking in the lists peers hand over, and the probes of nodes not
// known yet, with the bounds that keep peers from flooding any of them. It
// knows neither the node nor its queues: it is handed the open-request
// registry, the known-node list, and the few calls below for what it learns.
//
// Owns: the candidate pool (CandidateProbes), the per-poster and per-sender
// allowances, the count of records waiting, and the drop counters, each of
// which locks itself.
// Threads: the operations below say which; stop() from the owner's control
// thread. The wiring calls may come from any thread but the control thread
// and must not wait, except nodeAnswered, which waits on `open`.
#include <atomic>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "client/ClientConnections.h"
#include "data/NodeRecord.h"
#include "node/CandidateProbes.h"
#include "node/KnownNodeList.h"
#include "node/PeerIntake.h"
#include "platform/NetAddress.h"

namespace svx {

class NodeExchange {
public:
    struct Wiring {
        // True for this node and for every node it knows.
        std::function<bool(const NodeRecord&)> isKnown;
        // A probed node answered: add it, waiting for room while `open` holds.
        std::function<void(NodeRecord, const std::atomic<bool>& open)> nodeAnswered;
        // A node the exchange could not reach: remove it, never waiting.
        std::function<void(const NodeRecord&)> nodeUnreachable;
        // New entries of a node list, to be probed later: false when there is
        // no room, never waiting.
        std::function<bool(ReceivedNodes)> takeNodeList;
        // A peer runs a newer protocol; called at most once.
        std::function<void(const std::string& version)> protocolOutOfDate;
        std::function<std::int64_t()> now;
        std::function<void(const std::string&)> logInfo;
        std::function<void(const std::string&)> logError;
    };
    NodeExchange(ClientConnections& connections, const KnownNodeList& knownNodes, Wiring wiring);
    // Stops the candidate pool.
    ~NodeExchange();
    NodeExchange(const NodeExchange&) = delete;
    NodeExchange& operator=(const NodeExchange&) = delete;

    // Asks the peer for its details and swaps node lists with it. A
    // positive timeoutMs replaces the connect and idle limits of each of its
    // requests. Any thread but the control thread.
    bool fillServerDetails(NodeRecord& record, int timeoutMs = 0);
    void exchangeNodes(const NodeRecord& record, int timeoutMs = 0);
    // Swaps node lists with a known node on the candidate pool. Any thread.
    void exchangeLater(const NodeRecord& record);
    // Takes a node list handed over by `from` (posted to us, or fetched from
    // it) through takeNodeList, never waiting: known nodes and repeats are
    // left out, each poster may name CANDIDATES_PER_POSTER new nodes a
    // minute, and at most MAX_QUEUED_NODE_RECORDS records wait in all. What
    // does not fit is dropped and counted in the log. Any thread.
    void queueReceivedNodes(IpAddress from, std::vector<NodeRecord> entries);
    // Queues the details query of a node not yet known on the candidate
    // pool; once it answers, nodeAnswered gets it. Returns what the pool did
    // with it. Any thread.
    CandidateProbes::Submitted probeCandidate(const NodeRecord& candidate, bool urgent);
    // The same for the sender of a presence datagram, within the sender's
    // allowance of QUERIES_PER_DATAGRAM_SENDER a minute; what is over it is
    // dropped and counted in the log. Any thread.
    void probeDatagramSender(const NodeRecord& candidate);
    // The known nodes as "address:port:" pairs, leaving out `excluded`. Any thread.
    std::string buildKnownNodesList(IpAddress excluded) const;
    // Forgets the probes not yet started. Any thread.
    void dropWaitingProbes() { probes_.dropWaiting(); }
    // Refuses new probes and waits for the running ones, whose connections
    // the owner has closed first. Owner's control thread.
    void stop() { probes_.stop(); }

    // Items dropped so far because a bound was reached. Any thread.
    std::uint64_t droppedNodeLists() const { return refreshDrops_.total(); }
    std::uint64_t droppedCandidates() const { return candidateDrops_.total(); }  // over a poster's budget
    std::uint64_t droppedProbes() const { return probeDrops_.total(); }          // probe pool full
    std::uint64_t droppedDatagrams() const { return datagramDrops_.total(); }    // over a sender's allowance
    std::size_t queuedNodeRecords() const { return queuedRecords_.held(); }

private:
    void reportDrop(ThrottledCount& count, std::uint64_t n, const std::string& what);

    ClientConnections& connections_;
    const KnownNodeList& knownNodes_;
    const Wiring wiring_;
    std::atomic<bool> outOfDateShown_{false};
    RecordAllowance queuedRecords_{MAX_QUEUED_NODE_RECORDS};  // records handed to takeNodeList, still held
    PosterBudget posterBudget_{CANDIDATES_PER_POSTER, POSTER_WINDOW_S};
    ThrottledCount refreshDrops_;    // node lists that found no room
    ThrottledCount candidateDrops_;  // new nodes over a poster's budget
    ThrottledCount probeDrops_;      // candidates that found the probe pool full
    PosterBudget datagramBudget_{QUERIES_PER_DATAGRAM_SENDER, POSTER_WINDOW_S};
    ThrottledCount datagramDrops_;   // presence datagrams over their sender's allowance
    // Declared last: its workers use everything above, and it ends first.
    CandidateProbes probes_;
};

// The entries of a node list body ("address:port:" pairs); names that do not
// resolve are left out. Any thread.
std::vector<NodeRecord> parseNodeList(const std::string& body);

}  // namespace svx
