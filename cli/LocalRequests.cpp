/*
 * Answers a running node's local requests. The request text is split into lines, and its first
 * line is matched against fixed prefixes: adding or removing a manual server, or sharing or
 * removing a playlist. Each branch changes the FolderNode and returns an "ok" or "error" answer
 * with words for the user. Sharing maps each listed file onto the path the node's scan knows,
 * keeps only files the node shares, and wraps the playlist change in setPeerReports(false) and
 * setPeerReports(true), as removal does.
 */
#include "cli/LocalRequests.h"

#include <algorithm>
#include <filesystem>
#include <vector>

#include "cli/FolderNode.h"

namespace svx {

namespace {

// Splits on '\n' and drops one trailing '\r' per line, so CRLF requests match the same prefixes; a
// final newline adds no empty line because the loop stops once start reaches the size. Example:
// "a\r\nb\n" gives {"a", "b"}, and "" gives no lines.
std::vector<std::string> linesOf(const std::string& text) {
    std::vector<std::string> lines;
    std::size_t start = 0;
    while (start < text.size()) {
        std::size_t end = text.find('\n', start);
        if (end == std::string::npos) end = text.size();
        std::string line = text.substr(start, end - start);
        if (!line.empty() && line.back() == '\r') line.pop_back();
        lines.push_back(std::move(line));
        start = end + 1;
    }
    return lines;
}

std::string ok(const std::string& words) { return "ok\n" + words + "\n"; }
std::string error(const std::string& words) { return "error\n" + words + "\n"; }

// The path the scan knows a file under: the shared folder as the node was
// given it, then the file's place below it.
std::string scannedPath(const std::string& file, const std::vector<std::string>& shares) {
    namespace fs = std::filesystem;
    std::error_code ec;
    // weakly_canonical resolves the existing part of the path, so ".." and symlinks are taken out
    // before the prefix test; if it fails, the file is passed on unchanged.
    const std::string wanted = fs::weakly_canonical(file, ec).string();
    if (ec) return file;
    for (const std::string& share : shares) {
        const std::string root = fs::weakly_canonical(share, ec).string();
        // The root must be followed by '/', so a share /srv/music does not claim
        // /srv/music2/a.mp3, and the share itself is skipped. Example without symlinks: share
        // "/srv/music" and file "/srv/music/a/b.mp3" give "/srv/music/a/b.mp3", spelled from the
        // share as given.
        if (ec || wanted.size() <= root.size() || wanted.compare(0, root.size(), root) != 0 ||
            wanted[root.size()] != '/')
            continue;
        return (share.ends_with('/') ? share : share + "/") + wanted.substr(root.size() + 1);
    }
    return file;
}

std::string sharePlaylist(FolderNode& node, const std::vector<std::string>& lines) {
    // lines[0] names the request, lines[1] is the playlist name, and each later non-blank line is
    // one file path.
    if (lines.size() < 2 || lines[1].empty()) return error("a playlist needs a name");
    const std::string& name = lines[1];
    ItemList entries;
    std::size_t notShared = 0;
    for (std::size_t i = 2; i < lines.size(); ++i) {
        if (lines[i].empty()) continue;
        const std::string path = scannedPath(lines[i], node.shareDirs());
        // A file with no shared texts is counted and left out instead of failing the whole
        // request.
        auto texts = node.sharedTexts(path);
        if (!texts) {
            ++notShared;
            continue;
        }
        entries.push_back(MediaItem{path, texts->title, texts->artist, texts->album});
    }
    if (entries.empty()) return error("none of the playlist's tracks is shared by this node");
    // The node's network side restarts to publish the playlist: its peers
    // do not leave meanwhile.
    node.setPeerReports(false);
    node.addSharedPlaylist(entries, name);
    node.setPeerReports(true);
    // The id is found by name after adding; when several playlists share the name, the last one
    // listed wins, and id stays empty if none matches.
    std::string id;
    for (const SharedPlaylist& p : node.sharedPlaylists())
        if (p.name == name) id = p.id;
    // Example: 3 tracks kept and 1 dropped gives "(3 tracks, 1 not shared by this node left out)".
    return ok("Shared the playlist " + name + " as " + id + " (" + std::to_string(entries.size()) + " track" +
              (entries.size() == 1 ? "" : "s") +
              (notShared ? ", " + std::to_string(notShared) + " not shared by this node left out" : std::string()) +
              ")");
}

}  // namespace

std::string answerLocalRequest(FolderNode& node, const std::string& request) {
    const std::vector<std::string> lines = linesOf(request);
    if (lines.empty()) return error("an empty request");
    const std::string& what = lines[0];
    // The host is the rest of the first line after the 12-character prefix "servers add ", taken
    // exactly as written.
    if (what.rfind("servers add ", 0) == 0) {
        const std::string host = what.substr(12);
        const auto known = node.manualServers();
        // Adding a host already known answers ok and changes nothing, so a repeated request does
        // no harm.
        if (std::find(known.begin(), known.end(), host) != known.end()) return ok(host + " is already a server");
        node.addManualServer(host, true);
        node.checkManualServers();
        return ok("Added the server " + host + "; the node contacts it now");
    }
    if (what.rfind("servers remove ", 0) == 0) {
        const std::string host = what.substr(15);
        const auto known = node.manualServers();
        // Unlike adding, removing a host that is not known is an error.
        if (std::find(known.begin(), known.end(), host) == known.end()) return error(host + " is not a server");
        node.removeManualServer(host);
        return ok("Removed the server " + host);
    }
    if (what == "playlists share") return sharePlaylist(node, lines);
    if (what.rfind("playlists remove ", 0) == 0) {
        // 17 is the length of "playlists remove "; the rest of the line is the id.
        const std::string id = what.substr(17);
        const auto playlists = node.sharedPlaylists();
        if (std::none_of(playlists.begin(), playlists.end(), [&](const SharedPlaylist& p) { return p.id == id; }))
            return error("no shared playlist " + id);
        // Removal is wrapped in setPeerReports(false) and setPeerReports(true), the same way
        // sharing is.
        node.setPeerReports(false);
        node.removeSharedPlaylist(id);
        node.setPeerReports(true);
        return ok("Removed the shared playlist " + id);
    }
    // Any other first line, including "playlists share" with trailing text, ends here.
    return error("this node does not know the request " + what);
}

}  // namespace svx
