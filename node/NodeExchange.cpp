#include "node/NodeExchange.h"

#include <algorithm>
#include <climits>
#include <cstdlib>
#include <memory>
#include <set>
#include <utility>

#include "client/HttpRequest.h"
#include "client/RegisteredRequest.h"
#include "node/ServerDetails.h"
#include "data/FieldCodec.h"
#include "data/Protocol.h"
#include "platform/Error.h"
#include "platform/Stream.h"

namespace svx {

namespace {

// Oldest peer protocol with which node lists are exchanged.
constexpr double OLDEST_EXCHANGE_VERSION = 0.85;
// Longest address or port token accepted in a node list.
constexpr std::size_t MAX_NODE_LIST_TOKEN = 4096;

// C atoi without its undefined overflow: out-of-range values saturate.
int toInt(const std::string& text) {
    long value = std::strtol(text.c_str(), nullptr, 10);
    return static_cast<int>(std::clamp<long>(value, INT_MIN, INT_MAX));
}

}  // namespace

NodeExchange::NodeExchange(ClientConnections& connections, const KnownNodeList& knownNodes, Wiring wiring)
    : connections_(connections), knownNodes_(knownNodes), wiring_(std::move(wiring)) {}

NodeExchange::~NodeExchange() { probes_.stop(); }

bool NodeExchange::fillServerDetails(NodeRecord& record, int timeoutMs) {
    record.lastSeen = wiring_.now();
    try {
        std::string body;
        {
            RegisteredRequest request(connections_, record, timeoutMs);
            request->open();
            request->setRequestLine("GET /details HTTP/1.0");
            body = request->exchange(MAX_PEER_SMALL_BODY);
            request->close();
        }
        // Any non-empty answer counts, whatever its status code.
        if (body.empty()) return false;
        readServerDetails(body, record);

        if (std::atof(PROTOCOL_VERSION) < std::atof(record.version.c_str())) {
            bool shown = false;
            // One atomic step: two threads meeting newer peers at once warn once.
            if (outOfDateShown_.compare_exchange_strong(shown, true)) wiring_.protocolOutOfDate(record.version);
        }
        exchangeNodes(record, timeoutMs);
        return true;
    } catch (const Error& e) {
        wiring_.logError("Error filling server details: " + e.message());
        return false;
    }
}

void NodeExchange::exchangeNodes(const NodeRecord& record, int timeoutMs) {
    if (std::atof(record.version.c_str()) < OLDEST_EXCHANGE_VERSION) return;
    try {
        {
            RegisteredRequest post(connections_, record, timeoutMs);
            post->open();
            post->setRequestLine("POST /nodes HTTP/1.0");
            post->sendWithBody(buildKnownNodesList(record.address));
            post->close();
        }
        RegisteredRequest get(connections_, record, timeoutMs);
        get->open();
        get->setRequestLine("GET /nodes HTTP/1.0");
        std::string body = get->exchange(MAX_PEER_SMALL_BODY);
        if (!body.empty()) {
            // Never waits on the queue: a list that finds it full is dropped,
            // and the next exchange brings it again.
            std::vector<NodeRecord> received = parseNodeList(body);
            if (!received.empty()) queueReceivedNodes(record.address, std::move(received));
        }
        get->close();
    } catch (const Error&) {
        // A node learned from a list stays: it may only be unreachable from here.
        if (record.origin != ORIGIN_NODE_LIST) {
            wiring_.nodeUnreachable(record);
        }
    }
}

void NodeExchange::queueReceivedNodes(IpAddress from, std::vector<NodeRecord> entries) {
    // Only new candidates cost anything, so known nodes, this node and
    // repeats are left out before the poster is charged.
    std::set<std::pair<IpAddress, int>> seen;
    std::vector<NodeRecord> fresh;
    for (NodeRecord& entry : entries) {
        if (!seen.emplace(entry.address, entry.port).second || wiring_.isKnown(entry)) continue;
        fresh.push_back(std::move(entry));
    }
    if (fresh.empty()) return;
    std::size_t granted = posterBudget_.take(from, fresh.size(), wiring_.now());
    if (granted < fresh.size()) {
        reportDrop(candidateDrops_, fresh.size() - granted,
                   "new nodes named by " + ipToString(from) + " beyond " + std::to_string(CANDIDATES_PER_POSTER) +
                       " a minute");
        fresh.resize(granted);
    }
    if (fresh.empty()) return;
    const std::size_t n = fresh.size();
    if (!queuedRecords_.reserve(n)) {
        reportDrop(refreshDrops_, 1, "node lists: refresh queue full");
        return;
    }
    // A list that finds no room is destroyed here, and its reservation with it.
    if (!wiring_.takeNodeList(ReceivedNodes{from, std::move(fresh), RecordReservation(queuedRecords_, n)}))
        reportDrop(refreshDrops_, 1, "node lists: refresh queue full");
}

void NodeExchange::exchangeLater(const NodeRecord& record) {
    probes_.submit("exchange " + record.describeNode(), [this, record](const std::atomic<bool>&) {
        exchangeNodes(record, CANDIDATE_TIMEOUT_MS);
        return true;
    });
}

CandidateProbes::Submitted NodeExchange::probeCandidate(const NodeRecord& candidate, bool urgent) {
    auto probe = [this, record = NodeRecord(candidate)](const std::atomic<bool>& open) mutable {
        if (!fillServerDetails(record, CANDIDATE_TIMEOUT_MS)) return false;
        if (open.load()) wiring_.nodeAnswered(std::move(record), open);
        return true;
    };
    CandidateProbes::Submitted submitted = probes_.submit(candidate.describeNode(), std::move(probe), urgent);
    if (submitted == CandidateProbes::Submitted::Full) reportDrop(probeDrops_, 1, "new nodes: details queries busy");
    return submitted;
}

void NodeExchange::probeDatagramSender(const NodeRecord& candidate) {
    // Keyed by address alone: a sender that changes the port in every
    // datagram escapes the rest of a failed address and port, not this.
    if (datagramBudget_.take(candidate.address, 1, wiring_.now()) == 0) {
        reportDrop(datagramDrops_, 1,
                   "presence datagrams from " + ipToString(candidate.address) + " beyond " +
                       std::to_string(QUERIES_PER_DATAGRAM_SENDER) + " new nodes a minute");
        return;
    }
    // Only a query started is charged: a node that announces itself while
    // its query waits or rests costs its sender nothing.
    if (probeCandidate(candidate, true) != CandidateProbes::Submitted::Queued)
        datagramBudget_.giveBack(candidate.address, 1);
}

void NodeExchange::reportDrop(ThrottledCount& count, std::uint64_t n, const std::string& what) {
    if (std::uint64_t due = count.add(n, wiring_.now()))
        wiring_.logInfo("Dropped " + std::to_string(due) + " " + what + " (" + std::to_string(count.total()) +
                " since start)");
}

std::string NodeExchange::buildKnownNodesList(IpAddress excluded) const {
    std::string body;
    knownNodes_.forEach([&](const NodeRecord& node) {
        if (node.address == excluded) return;
        body += ipToString(node.address);
        body += ':';
        body += std::to_string(node.port);
        body += ':';
    });
    return body;
}

std::vector<NodeRecord> parseNodeList(const std::string& body) {
    std::vector<NodeRecord> result;
    MemoryInStream in(body);
    while (!in.atEnd()) {
        NodeRecord record;
        std::string host = in.token(FIELD_SET, MAX_NODE_LIST_TOKEN);
        in.skip(SEPARATOR_SET);
        record.address = resolveHost(host);
        std::string port = in.token(FIELD_SET, MAX_NODE_LIST_TOKEN);
        in.skip(SEPARATOR_SET);
        record.port = toInt(port);
        record.origin = ORIGIN_NODE_LIST;
        if (record.address != IP_NONE) result.push_back(std::move(record));
    }
    return result;
}

}  // namespace svx
