/*
 * Implements the peers command. It parses its arguments, reads the named node's details and its
 * node list, then asks each listed node for its own details and prints everything as a table or as
 * JSON. A listed node that does not answer is kept, marked as not answered, instead of ending the
 * command; failures on the named host itself throw CommandError.
 */
#include "cli/PeersCommand.h"

#include <cstdio>
#include <sstream>
#include <stdexcept>

#include "cli/BrowseCommand.h"
#include "cli/CommandLine.h"
#include "cli/PeerClient.h"
#include "cli/PlayUrl.h"
#include "search/TextWidth.h"

namespace svx {

namespace {

struct PeersOptions {
    std::string target;
    bool json = false;
    std::string nodeDir;
};

// --node-dir takes the following argument through optionValue; every other argument is handed to
// takeHostArgument. A missing target is an invalid_argument, and the node folder falls back to
// defaultNodeDir.
PeersOptions parsePeersOptions(const std::vector<std::string>& args) {
    PeersOptions o;
    for (std::size_t i = 0; i < args.size(); ++i) {
        const std::string& a = args[i];
        if (a == "--json")
            o.json = true;
        else if (a == "--node-dir")
            o.nodeDir = optionValue(args, i);
        else
            takeHostArgument(a, o.target);
    }
    if (o.target.empty()) throw std::invalid_argument("peers needs HOST[:PORT]");
    if (o.nodeDir.empty()) o.nodeDir = defaultNodeDir();
    return o;
}

struct Peer {
    NodeRecord record;
    bool answered = false;
};

// A node answers GET /nodes without the address that asks, so asked from
// the same machine it never lists the nodes there.
bool onThisMachine(const NodeRecord& host) {
    const std::string address = ipToString(host.address);
    // rfind with position 0 is a prefix test, so only loopback 127.x.x.x addresses count; other
    // addresses of the same machine do not.
    return address.rfind("127.", 0) == 0;
}

void printTable(const NodeRecord& host, const std::vector<Peer>& peers) {
    // The host's name is fitted to its own display width, so it is printed whole; "node%s" gives
    // "node" for 1 and "nodes" for 0 or 2.
    std::printf("%s (%s) knows %zu node%s\n", fitToWidth(host.name, displayWidth(host.name)).c_str(),
                host.describeNode().c_str(), peers.size(), peers.size() == 1 ? "" : "s");
    // Also printed when the list is empty, since the asking machine's nodes may be why.
    if (onThisMachine(host) || peers.empty())
        std::printf("(A node leaves out the address that asks, so nodes on the asking machine are not listed;\n"
                    " `selvix-node status` shows the peers your own node knows.)\n");
    if (peers.empty()) return;
    std::printf("%-24s  %-15s  %5s  %8s  %s\n", "NAME", "ADDRESS", "PORT", "TRACKS", "PASSWORD");
    for (const auto& p : peers) {
        std::string address = ipToString(p.record.address);
        if (!p.answered) {
            std::printf("%-24s  %-15s  %5d  %8s  %s\n", "(no answer)", address.c_str(), p.record.port, "-", "-");
            continue;
        }
        // The name column is sized by fitToWidth in display columns, not by a printf width, which
        // would count bytes.
        std::printf("%s  %-15s  %5d  %8d  %s\n", fitToWidth(p.record.name, 24).c_str(), address.c_str(), p.record.port,
                    p.record.trackCount, p.record.passwordRequired ? "yes" : "no");
    }
}

void printJson(const NodeRecord& host, const std::vector<Peer>& peers) {
    std::ostringstream out;
    out << "{\n  \"host\": {\"name\": " << jsonString(host.name)
        << ", \"address\": " << jsonString(ipToString(host.address)) << ", \"port\": " << host.port
        << "},\n  \"nodes\": [";
    // A comma goes before every element but the first; an empty list closes as "[]".
    for (std::size_t i = 0; i < peers.size(); ++i) {
        const Peer& p = peers[i];
        out << (i ? "," : "") << "\n    {\"address\": " << jsonString(ipToString(p.record.address))
            << ", \"port\": " << p.record.port << ", \"answered\": " << (p.answered ? "true" : "false");
        // Name, track count and password flag are written only for answering nodes; the others
        // carry just address, port and answered.
        if (p.answered)
            out << ", \"name\": " << jsonString(p.record.name) << ", \"trackCount\": " << p.record.trackCount
                << ", \"passwordRequired\": " << (p.record.passwordRequired ? "true" : "false");
        out << "}";
    }
    out << (peers.empty() ? "]\n}\n" : "\n  ]\n}\n");
    std::fputs(out.str().c_str(), stdout);
}

}  // namespace

int runPeers(const std::vector<std::string>& args) {
    PeersOptions o = parsePeersOptions(args);
    std::string hostName;
    int port = 0;
    // Without a port the default server port is used; a bad port or empty host refuses the
    // command.
    if (!splitHostPort(o.target, DEFAULT_SERVER_PORT, hostName, port))
        throw std::invalid_argument("bad HOST[:PORT] " + o.target);
    PeerClient client(o.nodeDir);
    NodeRecord host = PeerClient::peerAt(hostName, port);
    client.readDetails(host);
    std::vector<Peer> peers;
    for (NodeRecord& record : client.fetchNodes(host)) {
        Peer p{record, false};
        // No reason is kept: a failed node only shows as "(no answer)".
        p.answered = client.tryReadDetails(p.record);
        peers.push_back(std::move(p));
    }
    if (o.json)
        printJson(host, peers);
    else
        printTable(host, peers);
    return 0;
}

}  // namespace svx
