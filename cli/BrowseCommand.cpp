/*
 * Runs the browse command: parses its arguments, reaches one peer, fetches its track list or a
 * shared playlist and any per-track details, keeps the tracks that match the search terms, and
 * prints them. runBrowse does these steps in order, and both printers take the same node record,
 * filtered items and track-info map, as an aligned table or as JSON. jsonString writes every peer
 * text into that JSON.
 */
#include "cli/BrowseCommand.h"

#include <cstdio>
#include <optional>
#include <set>
#include <sstream>
#include <stdexcept>

#include "node/ShareNode.h"
#include "cli/CommandLine.h"
#include "cli/PeerClient.h"
#include "cli/PlayUrl.h"
#include "cli/TrackNumbers.h"
#include "cli/Utf8.h"
#include "search/TextWidth.h"
#include "search/TrackSearch.h"

namespace svx {

namespace {

struct BrowseOptions {
    std::string target;
    std::string search;
    std::optional<std::string> password;
    std::string playlist;
    bool json = false;
    std::string nodeDir;
};

BrowseOptions parseBrowseOptions(const std::vector<std::string>& args) {
    BrowseOptions o;
    for (std::size_t i = 0; i < args.size(); ++i) {
        const std::string& a = args[i];
        auto value = [&] { return optionValue(args, i); };
        // Options are matched exactly; any other word goes to takeHostArgument as the target.
        if (a == "--search")
            o.search = value();
        else if (a == "--password")
            o.password = value();
        else if (a == "--playlist")
            o.playlist = value();
        else if (a == "--json")
            o.json = true;
        else if (a == "--node-dir")
            o.nodeDir = value();
        else
            takeHostArgument(a, o.target);
    }
    // Checked after the loop, so the host may stand anywhere among the options.
    if (o.target.empty()) throw std::invalid_argument("browse needs HOST[:PORT]");
    if (o.nodeDir.empty()) o.nodeDir = defaultNodeDir();
    return o;
}

// A peer's text for the terminal: Latin-1 bytes decoded, control
// characters escaped; no padding.
std::string shown(const std::string& text) { return fitToWidth(text, displayWidth(text)); }

void printTable(const NodeRecord& node, const ItemList& items, const TrackInfoMap& info) {
    std::printf("%s (%s), version %s, %s%s\n", shown(node.name).c_str(), node.describeNode().c_str(),
                shown(node.version).c_str(), trackCountText(node.trackCount).c_str(),
                node.passwordRequired ? ", password required" : "");
    if (!node.playlists.empty()) {
        std::printf("Shared playlists (fetch one with --playlist ID):\n");
        for (const auto& p : node.playlists) std::printf("  %s  %s\n", shown(p.id).c_str(), shown(p.name).c_str());
    }
    // Columns by display width: wide characters take two, and a cut
    // falls between characters.
    // The number and length columns are blank for a peer that tells neither.
    const std::set<std::string> severalDiscs = albumsOnSeveralDiscs(items, info);
    // The header and the rows share widths 5, 24, 32, 24 and 7, so the columns line up.
    std::printf("%5s  %s  %s  %s  %7s  %s\n", "#", fitToWidth("ARTIST", 24).c_str(), fitToWidth("TITLE", 32).c_str(),
                fitToWidth("ALBUM", 24).c_str(), "LENGTH", "PLAY URL");
    for (const auto& it : items) {
        const TrackInfo* t = trackInfoFor(info, it);
        // A disc number is shown only for an album that albumsOnSeveralDiscs lists.
        const std::string number = t ? trackNumberText(*t, severalDiscs.count(albumKey(it)) > 0) : "";
        const std::string length = t ? lengthText(t->durationMs) : "";
        std::printf("%5s  %s  %s  %s  %7s  %s\n", number.c_str(), fitToWidth(it.artist, 24).c_str(),
                    fitToWidth(it.title, 32).c_str(), fitToWidth(it.album, 24).c_str(), length.c_str(),
                    shown(it.location).c_str());
    }
    // Counts the tracks shown, after the search.
    std::printf("%s\n", trackCountText(static_cast<long long>(items.size())).c_str());
}

void printJson(const NodeRecord& node, const ItemList& items, const TrackInfoMap& info) {
    std::ostringstream out;
    // Every text passes through jsonString; numbers and booleans are written bare.
    out << "{\n  \"node\": {\"name\": " << jsonString(node.name)
        << ", \"address\": " << jsonString(node.describeNode())
        << ", \"version\": " << jsonString(node.version) << ", \"trackCount\": " << node.trackCount
        << ", \"passwordRequired\": " << (node.passwordRequired ? "true" : "false")
        << "},\n  \"playlists\": [";
    for (std::size_t i = 0; i < node.playlists.size(); ++i)
        out << (i ? ", " : "") << "{\"id\": " << jsonString(node.playlists[i].id)
            << ", \"name\": " << jsonString(node.playlists[i].name) << "}";
    out << "],\n  \"tracks\": [";
    for (std::size_t i = 0; i < items.size(); ++i) {
        // The comma precedes every track but the first, so none trails the last.
        out << (i ? "," : "") << "\n    {\"artist\": " << jsonString(items[i].artist)
            << ", \"title\": " << jsonString(items[i].title) << ", \"album\": " << jsonString(items[i].album)
            << ", \"file\": " << jsonString(trackFileName(items[i]))
            << ", \"url\": " << jsonString(items[i].location);
        // Only what the peer told: a peer of today's wire adds nothing.
        if (const TrackInfo* t = trackInfoFor(info, items[i])) {
            // Zero and empty fields are left out rather than written as 0 or "".
            if (t->track) out << ", \"track\": " << t->track;
            if (t->disc) out << ", \"disc\": " << t->disc;
            if (t->year) out << ", \"year\": " << t->year;
            if (!t->genre.empty()) out << ", \"genre\": " << jsonString(t->genre);
            if (t->durationMs) out << ", \"durationMs\": " << t->durationMs;
            if (!t->artKey.empty()) out << ", \"artKey\": " << jsonString(t->artKey);
        }
        out << "}";
    }
    // An empty track list closes as "[]" on the same line.
    out << (items.empty() ? "]\n}\n" : "\n  ]\n}\n");
    std::fputs(out.str().c_str(), stdout);
}

}  // namespace

bool matchesSearch(const MediaItem& item, const std::string& search) { return TrackSearch(search).matches(item); }

std::string trackCountText(long long count) {
    return std::to_string(count) + (count == 1 ? " track" : " tracks");
}

std::string jsonString(const std::string& text) {
    std::string out = "\"";
    std::size_t i = 0;
    while (i < text.size()) {
        unsigned char c = static_cast<unsigned char>(text[i]);
        if (c == '"' || c == '\\') {
            out += '\\';
            out += static_cast<char>(c);
            ++i;
        } else if (c < 0x20 || c == 0x7F) {
            char buf[8];
            std::snprintf(buf, sizeof buf, "\\u%04x", c);
            out += buf;
            ++i;
        } else if (std::size_t n = utf8SequenceLength(text, i); n > 0) {
            out.append(text, i, n);
            i += n;
        } else {
            // Not UTF-8: the byte as its Latin-1 character.
            char buf[8];
            std::snprintf(buf, sizeof buf, "\\u%04x", c);
            out += buf;
            ++i;
        }
    }
    return out + "\"";
}

int runBrowse(const std::vector<std::string>& args) {
    BrowseOptions o = parseBrowseOptions(args);
    std::string host;
    int port = 0;
    if (!splitHostPort(o.target, DEFAULT_SERVER_PORT, host, port))
        throw std::invalid_argument("bad HOST[:PORT] " + o.target);
    PeerClient client(o.nodeDir);
    NodeRecord record = PeerClient::peerAt(host, port);
    client.readDetails(record);
    // The list uses the given password; the info fetch uses whichever password the client accepted
    // for this node.
    ItemList items = client.fetchList(record, o.playlist, o.password);
    // A node that gives no track info leaves an empty map, and the printers then omit number,
    // length and the other details.
    const TrackInfoMap info = client.fetchTrackInfo(record, client.acceptedPassword(record)).value_or(TrackInfoMap{});
    // The plug-in's terms over the same fields, folding case and accents.
    const TrackSearch search(o.search);
    ItemList found;
    // Matching items are moved out of items, which is not read again.
    for (auto& it : items)
        if (search.matches(it)) found.push_back(std::move(it));
    if (o.json)
        printJson(record, found, info);
    else
        printTable(record, found, info);
    // Failures leave as exceptions, so the return is always 0.
    return 0;
}

}  // namespace svx
