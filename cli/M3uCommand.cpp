/*
 * Builds an extended M3U playlist of a peer's tracks and writes it to a file or to standard
 * output. runM3u parses the options and fetches the peer's list, or one of its shared playlists,
 * through PeerClient. It filters the list by search words and folded album name, fetches track
 * info for lengths and album order, and picks a proxy address when the peer asks for a password.
 * m3uText then turns the chosen items into #EXTINF and URL lines.
 */
#include "cli/M3uCommand.h"

#include <cstdio>
#include <optional>
#include <stdexcept>

#include "node/ShareNode.h"
#include "cli/CommandError.h"
#include "cli/CommandLine.h"
#include "cli/LocalCommands.h"
#include "cli/PeerClient.h"
#include "cli/PlayUrl.h"
#include "cli/TrackNumbers.h"
#include "platform/Stream.h"
#include "search/FoldedText.h"
#include "search/TrackSearch.h"

namespace svx {

namespace {

// The web page's address when the local node has written none.
constexpr const char* DEFAULT_WEB_ADDRESS = "http://127.0.0.1:9080/";

// One line of the playlist: no line break may end it early.
std::string oneLine(std::string text) {
    // A newline inside a title would start a new playlist line that players would read as a URL.
    for (char& c : text)
        if (c == '\r' || c == '\n') c = ' ';
    return text;
}

}  // namespace

std::string m3uText(const ItemList& items, const std::string& peerAddress, const std::string& proxy,
                    const TrackInfoMap& info) {
    std::string out = "#EXTM3U\n";
    for (const MediaItem& item : items) {
        const std::string artist = displayText(item.artist), title = displayText(item.title);
        // trackInfoFor may give null; a null entry or a zero length both count as unknown.
        const TrackInfo* t = trackInfoFor(info, item);
        // Whole seconds, rounded; -1 where the length is not known.
        const std::string seconds =
            t && t->durationMs > 0 ? std::to_string((std::uint64_t{t->durationMs} + 500) / 1000) : "-1";
        // Without an artist the title stands alone; otherwise it is "Artist - Title".
        out += "#EXTINF:" + seconds + "," + oneLine(artist.empty() ? title : artist + " - " + title) + "\n";
        std::string url = item.location;
        if (!proxy.empty()) {
            std::string token;
            if (auto parsed = parsePlayUrl(item.location)) token = fetchTokenOf(*parsed);
            url = proxy + (proxy.ends_with('/') ? "" : "/") + "stream/" + peerAddress + "/" + token;
        }
        out += oneLine(url) + "\n";
    }
    return out;
}

int runM3u(const std::vector<std::string>& args) {
    std::string target, output, nodeDir;
    std::optional<std::string> password, search, album, playlist;
    // Every argument that is not a known option goes to takeHostArgument.
    for (std::size_t i = 0; i < args.size(); ++i) {
        const std::string& a = args[i];
        if (a == "-o")
            output = optionValue(args, i);
        else if (a == "--password")
            password = optionValue(args, i);
        else if (a == "--search")
            search = optionValue(args, i);
        else if (a == "--album")
            album = optionValue(args, i);
        else if (a == "--playlist")
            playlist = optionValue(args, i);
        else if (a == "--node-dir")
            nodeDir = optionValue(args, i);
        else
            takeHostArgument(a, target);
    }
    if (target.empty()) throw std::invalid_argument("m3u needs HOST[:PORT]");
    if (nodeDir.empty()) nodeDir = defaultNodeDir();
    std::string host;
    int port = 0;
    // A target without a port gets DEFAULT_SERVER_PORT.
    if (!splitHostPort(target, DEFAULT_SERVER_PORT, host, port)) throw std::invalid_argument("bad HOST[:PORT] " + target);

    PeerClient client(nodeDir);
    NodeRecord record = PeerClient::peerAt(host, port);
    client.readDetails(record);
    ItemList items = client.fetchList(record, playlist.value_or(""), password);
    const TrackSearch words(search.value_or(""));
    // Both sides are folded, so the album test ignores whatever differences foldForSearch folds
    // away.
    const std::string albumName = album ? foldForSearch(*album) : "";
    ItemList chosen;
    // Items are moved into chosen; items is not read again.
    for (MediaItem& item : items)
        if ((!album || foldForSearch(item.album) == albumName) && words.matches(item)) chosen.push_back(std::move(item));
    // Track info is requested with the password the client had accepted; a failed request gives an
    // empty map, so lengths become -1.
    const TrackInfoMap info = client.fetchTrackInfo(record, client.acceptedPassword(record)).value_or(TrackInfoMap{});
    // An album plays in disc and track order where the peer tells them.
    if (album) sortByTrackNumber(chosen, info);

    // A password-protected peer is played through the local node, which
    // holds the password: the playlist never does.
    std::string proxy;
    if (record.passwordRequired) {
        proxy = localWebAddress(nodeDir);
        if (proxy.empty()) {
            proxy = DEFAULT_WEB_ADDRESS;
            std::fprintf(stderr,
                         "selvix-node: %s asks for a password: the playlist plays through the local node's web "
                         "page, which it assumes at %s (the node on %s has not said where it is)\n",
                         record.describeNode().c_str(), proxy.c_str(), nodeDir.c_str());
        }
    }
    // describeNode gives the peer address that goes into the proxy URLs.
    const std::string text = m3uText(chosen, record.describeNode(), proxy, info);
    // With no -o, or with "-", the playlist goes to stdout; the messages use stderr, so stdout
    // carries only the playlist.
    if (output.empty() || output == "-") {
        std::fputs(text.c_str(), stdout);
    } else {
        try {
            replaceFile(output, text);
        } catch (const StreamError& e) {
            // A write failure becomes a CommandError naming the cause.
            throw CommandError(std::string("cannot write the playlist: ") + e.what());
        }
        std::fprintf(stderr, "Wrote %zu track%s to %s\n", chosen.size(), chosen.size() == 1 ? "" : "s",
                     output.c_str());
    }
    return 0;
}

}  // namespace svx
