/*
 * Runs the local commands status, servers and playlists against a node directory. They read the
 * files a node keeps there, and while a node holds the directory's lock they send it requests
 * through askRunningNode instead of editing its files. status prints the status file; servers list
 * checks each server in seedips.dat live; servers add and remove either ask the running node or
 * edit the file under the lock; playlists list decodes playlists.dat, while share and remove need
 * a running node. Bad words or options throw invalid_argument.
 */
#include "cli/LocalCommands.h"

#include <cstdio>
#include <ctime>
#include <filesystem>
#include <stdexcept>

#include "node/ServerDetails.h"
#include "node/ShareNode.h"
#include "cli/BrowseCommand.h"
#include "cli/CommandError.h"
#include "cli/CommandLine.h"
#include "cli/NodeDirLock.h"
#include "cli/NodeRequests.h"
#include "cli/PeerClient.h"
#include "cli/StatusFile.h"
#include "platform/Stream.h"
#include "search/TextWidth.h"
#include "data/Base64.h"

namespace svx {

namespace {

// The words after the command, and --node-dir DIR.
struct LocalOptions {
    std::vector<std::string> words;
    std::string nodeDir;
};

// Any word starting with '-' other than --node-dir is refused, a lone "-" included.
LocalOptions parseLocalOptions(const std::vector<std::string>& args) {
    LocalOptions o;
    for (std::size_t i = 0; i < args.size(); ++i) {
        if (args[i] == "--node-dir")
            o.nodeDir = optionValue(args, i);
        else if (!args[i].empty() && args[i][0] == '-')
            throw std::invalid_argument("unknown option " + args[i]);
        else
            o.words.push_back(args[i]);
    }
    if (o.nodeDir.empty()) o.nodeDir = defaultNodeDir();
    return o;
}

std::string shown(const std::string& text) { return fitToWidth(text, displayWidth(text)); }

// when is taken as seconds for time_t and shown in local time; 0 or a negative value means the
// event has not happened.
std::string timeText(std::int64_t when) {
    if (when <= 0) return "not yet";
    std::time_t t = static_cast<std::time_t>(when);
    std::tm tm{};
    localtime_r(&t, &tm);
    char buf[64];
    std::strftime(buf, sizeof buf, "%Y-%m-%d %H:%M:%S", &tm);
    return buf;
}

// A missing or unreadable file reads as empty, so callers see no lines, or a status with nothing
// set.
std::string fileText(const std::string& path) {
    try {
        return readFile(path);
    } catch (const StreamError&) {
        return "";
    }
}

// The lines of a file of the node directory (CR LF or LF), blanks left out.
std::vector<std::string> fileLines(const std::string& path) {
    // CR and LF each end a line, and the empty piece between them is dropped: "a\r\nb" gives "a"
    // and "b".
    std::vector<std::string> lines;
    const std::string text = fileText(path);
    std::size_t start = 0;
    while (start < text.size()) {
        std::size_t end = text.find_first_of("\r\n", start);
        if (end == std::string::npos) end = text.size();
        if (end > start) lines.push_back(text.substr(start, end - start));
        start = end + 1;
    }
    return lines;
}

// The node's answer to a request: its words printed, the exit status.
int sendToNode(const std::string& nodeDir, const std::string& request) {
    // An answer starting with "ok\n" is success and goes to standard output, anything else to
    // standard error; the first line is never printed, and an answer without a newline is printed
    // whole, since npos + 1 is 0.
    auto answer = askRunningNode(nodeDir, request);
    if (!answer) throw CommandError("the node running on " + nodeDir + " did not answer");
    const bool ok = answer->rfind("ok\n", 0) == 0;
    const std::string words = answer->substr(answer->find('\n') + 1);
    std::fputs(words.c_str(), ok ? stdout : stderr);
    return ok ? 0 : 1;
}

const char* const NO_NODE = "no node is running on ";

}  // namespace

std::string localWebAddress(const std::string& nodeDir) {
    // "" when the status file is missing or has no "web" entry.
    const NodeStatus status = parseNodeStatus(fileText(nodeDir + "/" + STATUS_FILE_NAME));
    auto it = status.other.find("web");
    return it == status.other.end() ? "" : it->second;
}

int runStatus(const std::vector<std::string>& args) {
    const LocalOptions o = parseLocalOptions(args);
    if (!o.words.empty()) throw std::invalid_argument("status takes no " + o.words[0]);
    // The held lock shows that a node runs; pid 0 then means it has not yet written its status.
    if (!NodeDirLock::isHeld(o.nodeDir)) {
        std::printf("No node is running on %s\n", o.nodeDir.c_str());
        return 1;
    }
    const NodeStatus s = parseNodeStatus(fileText(o.nodeDir + "/" + STATUS_FILE_NAME));
    if (s.pid == 0) {
        std::printf("A node is running on %s but has not written its status yet (it is starting)\n",
                    o.nodeDir.c_str());
        return 0;
    }
    std::printf("Node running on %s (pid %lld)\n", o.nodeDir.c_str(), static_cast<long long>(s.pid));
    if (s.port > 0)
        std::printf("Port: %d\n", s.port);
    else
        std::printf("Port: none (no free port, or still starting)\n");
    if (auto web = s.other.find("web"); web != s.other.end()) std::printf("Web page: %s\n", web->second.c_str());
    if (auto dlna = s.other.find("dlna"); dlna != s.other.end()) {
        auto name = s.other.find("dlnaname");
        std::printf("Media server: %s%s%s\n", name == s.other.end() ? "" : shown(name->second).c_str(),
                    name == s.other.end() ? "" : ": ", dlna->second.c_str());
    }
    for (const std::string& share : s.shares) std::printf("Shared folder: %s\n", shown(share).c_str());
    std::printf("Tracks: %s\n", s.tracks < 0 ? "not scanned yet" : std::to_string(s.tracks).c_str());
    std::printf("Last scan: %s\n", timeText(s.lastScan).c_str());
    std::printf("Peers: %zu\n", s.peers.size());
    if (!s.peers.empty()) {
        std::printf("  %s  %-21s  %8s  %s\n", fitToWidth("NAME", 24).c_str(), "ADDRESS", "TRACKS", "PASSWORD");
        for (const StatusPeer& p : s.peers)
            std::printf("  %s  %-21s  %8lld  %s\n", fitToWidth(p.name, 24).c_str(), p.address.c_str(),
                        static_cast<long long>(p.tracks), p.passwordRequired ? "yes" : "no");
    }
    return 0;
}

int runServers(const std::vector<std::string>& args) {
    const LocalOptions o = parseLocalOptions(args);
    const std::vector<std::string>& w = o.words;
    const std::string file = o.nodeDir + "/seedips.dat";
    if (w.empty() || w[0] == "list") {
        if (w.size() > 1) throw std::invalid_argument("servers list takes no " + w[1]);
        const std::vector<std::string> servers = fileLines(file);
        if (servers.empty()) {
            std::printf("No manual servers\n");
            return 0;
        }
        // Each checked now, as the node checks them: a name that never
        // resolves or a server that never answers is worth knowing.
        PeerClient client(o.nodeDir);
        for (const std::string& server : servers) {
            std::string state;
            NodeRecord record;
            // Each server is resolved now and asked at MANUAL_SERVER_PORT.
            record.address = resolveHost(server);
            record.port = MANUAL_SERVER_PORT;
            if (record.address == IP_NONE) {
                state = "does not resolve";
            } else if (std::string why; !client.tryReadDetails(record, &why)) {
                state = "no answer at " + record.describeNode();
            } else {
                state = "answers: " + shown(record.name) + ", " + trackCountText(record.trackCount);
            }
            std::printf("%s  %s\n", fitToWidth(server, 30).c_str(), state.c_str());
        }
        return 0;
    }
    if ((w[0] == "add" || w[0] == "remove") && w.size() == 2) {
        const std::string& host = w[1];
        // Space, tab, CR, LF, ':' and '/' are refused, so one line of the file holds one host and
        // never a port or URL.
        if (host.find_first_of(" \t\r\n:/") != std::string::npos)
            throw std::invalid_argument("a server is a host name or address, not " + host);
        // A running node makes the change itself, so the file is not edited behind its back.
        if (NodeDirLock::isHeld(o.nodeDir)) return sendToNode(o.nodeDir, "servers " + w[0] + " " + host);
        // No node runs: change its file under its lock, as it would.
        std::filesystem::create_directories(o.nodeDir);
        NodeDirLock lock(o.nodeDir);
        std::vector<std::string> servers = fileLines(file);
        const bool known = std::find(servers.begin(), servers.end(), host) != servers.end();
        // Adding a known server succeeds with status 0; removing an unknown one fails with status
        // 1.
        if (w[0] == "add" && known) {
            std::printf("%s is already a server\n", host.c_str());
            return 0;
        }
        if (w[0] == "remove" && !known) {
            std::fprintf(stderr, "%s is not a server\n", host.c_str());
            return 1;
        }
        if (w[0] == "add")
            servers.push_back(host);
        else
            servers.erase(std::find(servers.begin(), servers.end(), host));
        std::string content;
        // Written with CR LF; fileLines reads either ending.
        for (const std::string& s : servers) content += s + "\r\n";
        replaceFile(file, content);
        std::printf("%s the server %s (no node is running: it takes effect when one starts)\n",
                    w[0] == "add" ? "Added" : "Removed", host.c_str());
        return 0;
    }
    throw std::invalid_argument("servers takes list, add HOST or remove HOST");
}

int runPlaylists(const std::vector<std::string>& args) {
    const LocalOptions o = parseLocalOptions(args);
    const std::vector<std::string>& w = o.words;
    if (w.empty() || w[0] == "list") {
        // Each line is "ID:NAME", both parts Base64; a line without a colon is skipped.
        const std::vector<std::string> lines = fileLines(o.nodeDir + "/playlists.dat");
        if (lines.empty()) {
            std::printf("No shared playlists\n");
            return 0;
        }
        std::printf("%-6s  %s\n", "ID", "NAME");
        for (const std::string& line : lines) {
            const auto colon = line.find(':');
            if (colon == std::string::npos) continue;
            std::printf("%-6s  %s\n", shown(base64Decode(line.substr(0, colon))).c_str(),
                        shown(base64Decode(line.substr(colon + 1))).c_str());
        }
        return 0;
    }
    // share and remove go to the running node, so only list works without one.
    if (!NodeDirLock::isHeld(o.nodeDir))
        throw CommandError(NO_NODE + o.nodeDir + ": start it first (playlists are shared by the running node)");
    if (w[0] == "share" && w.size() == 3) {
        const std::string& name = w[1];
        const std::string& m3u = w[2];
        // The request is line-based, with the name on its second line, so a line break in the name
        // would split it.
        if (name.find_first_of("\r\n") != std::string::npos) throw std::invalid_argument("a name is one line");
        std::string text;
        try {
            text = readFile(m3u);
        } catch (const StreamError& e) {
            throw CommandError(std::string("cannot read the playlist: ") + e.what());
        }
        // Paths as a player writes them: absolute, or relative to the
        // playlist's own folder; comment and #EXT lines pass.
        const std::filesystem::path base = std::filesystem::absolute(m3u).parent_path();
        std::string request = "playlists share\n" + name + "\n";
        std::size_t start = 0;
        while (start < text.size()) {
            std::size_t end = text.find_first_of("\r\n", start);
            if (end == std::string::npos) end = text.size();
            std::string line = text.substr(start, end - start);
            start = end + 1;
            if (line.empty() || line[0] == '#') continue;
            if (line.rfind("file://", 0) == 0) line = line.substr(7);
            std::filesystem::path path(line);
            request += (path.is_absolute() ? path : base / path).lexically_normal().string() + "\n";
        }
        return sendToNode(o.nodeDir, request);
    }
    // The ID goes to the node as given; the node decides whether it exists.
    if (w[0] == "remove" && w.size() == 2) return sendToNode(o.nodeDir, "playlists remove " + w[1]);
    throw std::invalid_argument("playlists takes list, share NAME FILE.m3u or remove ID");
}

}  // namespace svx
