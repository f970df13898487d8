/*
 * Implements the browse command end to end. runBrowse parses the arguments, resolves the host and
 * opens a BrowserNode in the node folder. It asks the peer for its details, stores a password
 * given on the command line and fetches the peer's list or one of its playlists. Tracks matching
 * the search terms are then printed as a table or as JSON. The details query must succeed before
 * anything is fetched.
 */
#include "node/BrowseCommand.h"

#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <iostream>
#include <sstream>

#include "client/HttpRequest.h"
#include "client/RegisteredRequest.h"
#include "core/ServerDetails.h"
#include "core/ShareNode.h"
#include "data/TextMap.h"
#include "node/CommandLine.h"
#include "node/PlayUrl.h"
#include "server/PasswordStore.h"
#include "ui/SearchFilter.h"

namespace svx {

namespace {

// `hasPassword` is kept apart from `password`, so an empty `--password` still counts as given and
// is stored.
struct BrowseOptions {
    std::string target;
    std::string search;
    std::string password;
    bool hasPassword = false;
    std::string playlist;
    bool json = false;
    std::string nodeDir;
};

// A node that only fetches: it shares nothing and asks passwords on the
// terminal when there is one.
class BrowserNode : public ShareNode {
public:
    explicit BrowserNode(const std::string& dir) : ShareNode(dir) {}
    ~BrowserNode() override { shutdownThreads(); }
    // Nothing local is scanned, since this node shares nothing.
    void refreshLocalMedia() override {}
    // Without a terminal on standard input no prompt is written, and the empty answer is returned.
    std::string askPassword(const NodeRecord& record) override {
        if (!isatty(0)) return "";
        std::fprintf(stderr, "Password for %s: ", record.describeNode().c_str());
        std::fflush(stderr);
        std::string answer;
        std::getline(std::cin, answer);
        return answer;
    }
};

// The first word that is not an option becomes the target. A second such word, an unknown option
// starting with '-', or no target at all throws invalid_argument. `nodeDir` falls back to
// defaultNodeDir().
BrowseOptions parseBrowseOptions(const std::vector<std::string>& args) {
    BrowseOptions o;
    for (std::size_t i = 0; i < args.size(); ++i) {
        const std::string& a = args[i];
        auto value = [&] { return optionValue(args, i); };
        if (a == "--search")
            o.search = value();
        else if (a == "--password") {
            o.password = value();
            o.hasPassword = true;
        } else if (a == "--playlist")
            o.playlist = value();
        else if (a == "--json")
            o.json = true;
        else if (a == "--node-dir")
            o.nodeDir = value();
        else if (!a.empty() && a[0] == '-')
            throw std::invalid_argument("unknown option " + a);
        else if (o.target.empty())
            o.target = a;
        else
            throw std::invalid_argument("one HOST[:PORT] only");
    }
    if (o.target.empty()) throw std::invalid_argument("browse needs HOST[:PORT]");
    if (o.nodeDir.empty()) o.nodeDir = defaultNodeDir();
    return o;
}

// Asks the peer for its details without the node-list exchange that a
// discovered node would start. Empty body: no answer.
bool queryDetails(ShareNode& node, NodeRecord& record) {
    std::string body;
    // Any Error from opening or exchanging is swallowed, so the body stays empty and the caller
    // reports no answer.
    try {
        RegisteredRequest request(node, record);
        request->open();
        request->setRequestLine("GET /details HTTP/1.0");
        body = request->exchange(MAX_PEER_SMALL_BODY);
    } catch (const Error&) {
    }
    if (body.empty()) return false;
    readServerDetails(body, record);
    return true;
}

// Pads to `width` or cuts to `width - 1` characters plus '~', so columns line up. For example,
// clip("Radiohead", 5) gives "Radi~", and clip("ARTIST", 24) gives "ARTIST" followed by 18 spaces.
std::string clip(const std::string& s, std::size_t width) {
    if (s.size() <= width) return s + std::string(width - s.size(), ' ');
    return s.substr(0, width - 1) + "~";
}

void printTable(const NodeRecord& node, const ItemList& items) {
    std::printf("%s (%s), version %s, %d tracks%s\n", node.name.c_str(), node.describeNode().c_str(),
                node.version.c_str(), node.trackCount, node.passwordRequired ? ", password required" : "");
    if (!node.playlists.empty()) {
        std::printf("Shared playlists (fetch one with --playlist ID):\n");
        for (const auto& p : node.playlists) std::printf("  %s  %s\n", p.id.c_str(), p.name.c_str());
    }
    std::printf("%s  %s  %s  %s\n", clip("ARTIST", 24).c_str(), clip("TITLE", 32).c_str(),
                clip("ALBUM", 24).c_str(), "PLAY URL");
    for (const auto& it : items)
        std::printf("%s  %s  %s  %s\n", clip(it.artist, 24).c_str(), clip(it.title, 32).c_str(),
                    clip(it.album, 24).c_str(), it.location.c_str());
    std::printf("%zu tracks\n", items.size());
}

void printJson(const NodeRecord& node, const ItemList& items) {
    std::ostringstream out;
    out << "{\n  \"node\": {\"name\": " << jsonString(node.name)
        << ", \"address\": " << jsonString(node.describeNode())
        << ", \"version\": " << jsonString(node.version) << ", \"trackCount\": " << node.trackCount
        << ", \"passwordRequired\": " << (node.passwordRequired ? "true" : "false")
        << "},\n  \"playlists\": [";
    for (std::size_t i = 0; i < node.playlists.size(); ++i)
        out << (i ? ", " : "") << "{\"id\": " << jsonString(node.playlists[i].id)
            << ", \"name\": " << jsonString(node.playlists[i].name) << "}";
    out << "],\n  \"tracks\": [";
    for (std::size_t i = 0; i < items.size(); ++i)
        out << (i ? "," : "") << "\n    {\"artist\": " << jsonString(items[i].artist)
            << ", \"title\": " << jsonString(items[i].title) << ", \"album\": " << jsonString(items[i].album)
            << ", \"url\": " << jsonString(items[i].location) << "}";
    // The closing differs so that an empty track list prints as "[]" on one line.
    out << (items.empty() ? "]\n}\n" : "\n  ]\n}\n");
    std::fputs(out.str().c_str(), stdout);
}

}  // namespace

bool matchesSearch(const MediaItem& item, const std::string& search) {
    return SearchFilter(search).matches(viewRecordOf(item));
}

std::string jsonString(const std::string& text) {
    std::string out = "\"";
    for (unsigned char c : text) {
        if (c == '"' || c == '\\') {
            out += '\\';
            out += static_cast<char>(c);
        } else if (c < 0x20) {
            char buf[8];
            std::snprintf(buf, sizeof buf, "\\u%04x", c);
            out += buf;
        } else {
            out += static_cast<char>(c);
        }
    }
    return out + "\"";
}

// Exit statuses: 2 for a bad HOST[:PORT], 1 when the host does not resolve or the peer gives no
// details, and 0 otherwise, even for an empty list.
int runBrowse(const std::vector<std::string>& args) {
    BrowseOptions o = parseBrowseOptions(args);
    std::string host;
    int port = 0;
    if (!splitHostPort(o.target, DEFAULT_SERVER_PORT, host, port)) {
        std::fprintf(stderr, "selvix-node: bad HOST[:PORT] %s\n", o.target.c_str());
        return 2;
    }
    NodeRecord record;
    record.address = resolveHost(host);
    record.port = port;
    if (record.address == IP_NONE) {
        std::fprintf(stderr, "selvix-node: cannot resolve %s\n", host.c_str());
        return 1;
    }
    std::error_code ec;
    // A failure to create the folder is ignored here through `ec`.
    std::filesystem::create_directories(o.nodeDir, ec);
    BrowserNode node(o.nodeDir);
    if (!queryDetails(node, record)) {
        std::fprintf(stderr, "selvix-node: no answer from %s\n", record.describeNode().c_str());
        return 1;
    }
    // The password is stored under the peer's description before the fetch, and the peer is marked
    // as asking for one.
    if (o.hasPassword) {
        record.passwordRequired = true;
        node.passwords().setPassword(record.describeNode(), o.password, false);
    }
    ItemList items = node.fetchNodeList(record, !isatty(0), o.playlist);
    // The plug-in's search: the same terms over the same fields.
    const SearchFilter filter(o.search);
    ItemList shown;
    // Moving the elements leaves `items` at its size, so the check at the end still tells whether
    // the peer sent anything at all, not whether anything matched.
    for (auto& it : items)
        if (filter.matches(viewRecordOf(it))) shown.push_back(std::move(it));
    if (o.json)
        printJson(record, shown);
    else
        printTable(record, shown);
    // The hint is printed only when nothing came back, a password is required, none was given, and
    // no terminal could have been asked.
    if (items.empty() && record.passwordRequired && !o.hasPassword && !isatty(0))
        std::fprintf(stderr, "selvix-node: the node asks for a password; give it with --password\n");
    return 0;
}

}  // namespace svx
