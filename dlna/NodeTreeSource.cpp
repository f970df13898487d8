#include "dlna/NodeTreeSource.h"

#include "client/RemoteFetch.h"
#include "client/TrackInfoFetch.h"
#include "data/ListParser.h"
#include "node/ShareNode.h"
#include "platform/Stream.h"

namespace svx {

namespace {

const char* const SELF_KEY = "self";
// Lists kept at most, in bytes; a fetched list is fetched again after LIST_AGE.
constexpr std::size_t CACHE_BYTES = 512u << 20;
constexpr std::chrono::minutes LIST_AGE{2};
// Rows of the super list, as many as the web page keeps.
constexpr std::size_t MAX_SUPER_ROWS = 2000000;
// A node that takes longer to say what it knows of its tracks is shown without it.
constexpr int DETAILS_TIMEOUT_MS = 30000;

}  // namespace

NodeTreeSource::NodeTreeSource(ShareNode& node) : node_(node), cache_(CACHE_BYTES, LIST_AGE) {}

std::vector<TreeSource::Node> NodeTreeSource::nodes() {
    std::vector<Node> out;
    auto s = node_.settings();
    // This node's own list only when it needs no password: the media server
    // gives nobody on the network what they could not fetch themselves.
    if (!s->passwordEnabled && node_.serverPort() > 0) {
        Node self{SELF_KEY, s->friendlyname, {}};
        for (const SharedPlaylist& p : node_.sharedPlaylists()) self.playlists.push_back({p.id, p.name});
        out.push_back(std::move(self));
    }
    for (const NodeRecord& r : node_.knownNodes()) {
        if (r.passwordRequired) continue;
        out.push_back({r.describeNode(), r.name, r.playlists});
    }
    return out;
}

bool NodeTreeSource::shownNode(const std::string& key, IpAddress& address, int& port) {
    if (key == SELF_KEY) {
        auto s = node_.settings();
        if (s->passwordEnabled || node_.serverPort() <= 0) return false;
        address = loopbackAddress();
        port = node_.serverPort();
        return true;
    }
    for (const NodeRecord& r : node_.knownNodes()) {
        if (r.passwordRequired || r.describeNode() != key) continue;
        address = r.address;
        port = r.port;
        return true;
    }
    return false;
}

ListResult NodeTreeSource::ownList(const std::string& playlist) {
    ListResult result;
    std::string body;
    if (playlist.empty()) {
        try {
            body = readFile(node_.listFilePath());
        } catch (const StreamError& e) {
            result.message = e.what();
            return result;
        }
    } else {
        body = node_.loadPlaylistContent(playlist);
    }
    auto list = std::make_shared<BrowseList>();
    const std::string name = node_.settings()->friendlyname;
    std::vector<std::shared_ptr<const TrackList>> pieces;
    parseTrackListInPieces(body, "", receivedListLimits(), [&](std::shared_ptr<const TrackList> piece) {
        pieces.push_back(std::move(piece));
        return true;
    });
    // Its details as the page has them: from its own server, which shows
    // them to whoever may have the list (here, anyone: no password).
    NodeRecord self;
    self.address = loopbackAddress();
    self.port = node_.serverPort();
    auto info = detailsOf(self, pieces);
    for (auto& piece : pieces) list->add({SELF_KEY, name, std::move(piece), info});
    result.status = ListResult::Status::READY;
    result.list = list;
    return result;
}

ListResult NodeTreeSource::fetchOne(const std::string& key, const std::string& playlist) {
    if (key == SELF_KEY) {
        IpAddress a;
        int p;
        if (!shownNode(key, a, p)) return {};
        return ownList(playlist);
    }
    ListResult result;
    NodeRecord record;
    bool found = false;
    for (const NodeRecord& r : node_.knownNodes())
        if (r.describeNode() == key) {
            record = r;
            found = true;
        }
    // A node whose list needs a password is never fetched here: the
    // password this node stores for it is this node's user's, not the LAN's.
    if (!found || record.passwordRequired) return result;
    std::vector<std::shared_ptr<const TrackList>> pieces;
    ListFetchOutcome outcome = node_.fetchNodeListInPieces(
        record, true, playlist, receivedListLimits(), [&](std::shared_ptr<const TrackList> piece) {
            pieces.push_back(std::move(piece));
            return answering_.load();
        });
    if (outcome.kind != ListFetchOutcome::Kind::WHOLE && outcome.kind != ListFetchOutcome::Kind::CUT) return result;
    auto list = std::make_shared<BrowseList>();
    auto info = detailsOf(record, pieces);
    for (auto& piece : pieces) list->add({key, record.name, std::move(piece), info});
    result.status = ListResult::Status::READY;
    result.list = list;
    return result;
}

std::shared_ptr<const TrackInfoMap> NodeTreeSource::detailsOf(
    const NodeRecord& record, const std::vector<std::shared_ptr<const TrackList>>& pieces) {
    if (!answering_.load() || pieces.empty()) return nullptr;
    // Never with a password: only nodes whose list needs none are shown.
    PeerAnswer<TrackInfoMap> answer = fetchTrackInfo(peers_, record, std::nullopt, DETAILS_TIMEOUT_MS);
    if (answer.status != 200 || !answer.value) return nullptr;
    // The details are of the node's whole list, a playlist being a part of
    // it: only those of these tracks are kept, so what is held is bounded by
    // the list it goes with.
    TrackInfoMap& all = *answer.value;
    TrackInfoMap kept;
    for (const auto& piece : pieces) {
        for (std::size_t i = 0; i < piece->size(); ++i) {
            auto it = all.find(std::string((*piece)[i].token));
            if (it != all.end()) kept.insert(*it);
        }
    }
    if (kept.empty()) return nullptr;
    return std::make_shared<const TrackInfoMap>(std::move(kept));
}

std::shared_ptr<const BrowseList> NodeTreeSource::nodeList(const std::string& key, const std::string& playlist) {
    ListResult r = cache_.get((playlist.empty() ? "list " : "playlist " + playlist + " ") + key,
                              [&] { return fetchOne(key, playlist); });
    return r.status == ListResult::Status::READY ? r.list : nullptr;
}

ListResult NodeTreeSource::buildSuperList(const std::vector<std::string>& keys, bool dropDuplicates) {
    auto all = std::make_shared<BrowseList>();
    for (const std::string& key : keys) {
        std::shared_ptr<const BrowseList> one = nodeList(key, "");
        if (!one) continue;
        for (std::uint32_t s = 0; s < one->sourceCount(); ++s) {
            const BrowseList::Source& source = one->source(s);
            if (all->size() + source.tracks->size() > MAX_SUPER_ROWS) continue;
            all->add(source, dropDuplicates);
        }
    }
    ListResult result;
    result.status = ListResult::Status::READY;
    result.list = all;
    return result;
}

std::shared_ptr<const BrowseList> NodeTreeSource::superList() {
    auto s = node_.settings();
    std::vector<std::string> keys;
    std::string cacheKey = "all ";
    cacheKey += s->ignoreDuplicateRemoteItems ? "1" : "0";
    for (const Node& n : nodes()) {
        if (n.key == SELF_KEY && !s->selfInSuperList) continue;
        keys.push_back(n.key);
        cacheKey += " " + n.key;
    }
    {
        // A super list of other nodes than now is let go at once.
        std::lock_guard lock(mutex_);
        if (!superKey_.empty() && superKey_ != cacheKey) cache_.forget(superKey_);
        superKey_ = cacheKey;
    }
    // As the web page does: duplicates are dropped unless they are to be kept.
    const bool dropDuplicates = !s->ignoreDuplicateRemoteItems;
    ListResult r = cache_.get(cacheKey, [&] { return buildSuperList(keys, dropDuplicates); });
    return r.status == ListResult::Status::READY ? r.list : nullptr;
}

std::uint32_t NodeTreeSource::systemUpdateId() {
    auto s = node_.settings();
    std::string signature;
    signature += s->selfInSuperList ? '1' : '0';
    signature += s->ignoreDuplicateRemoteItems ? '1' : '0';
    signature += s->passwordEnabled ? '1' : '0';
    signature += std::to_string(s->trackcount) + "|" + s->friendlyname;
    for (const SharedPlaylist& p : node_.sharedPlaylists()) signature += "|p" + p.id + "\n" + p.name;
    for (const NodeRecord& r : node_.knownNodes()) {
        signature += "|" + r.describeNode() + (r.passwordRequired ? "!" : "") + std::to_string(r.trackCount) + "\n" + r.name;
        for (const PlaylistRef& p : r.playlists) signature += "\n" + p.id + "\n" + p.name;
    }
    std::lock_guard lock(mutex_);
    if (signature != signature_) {
        if (!signature_.empty()) {
            ++updateId_;
            // Lists of nodes that changed are fetched again, and the
            // super list made of them anew.
            cache_.forgetPrefix("list ");
            cache_.forgetPrefix("playlist ");
            cache_.forgetPrefix("all ");
        }
        signature_ = std::move(signature);
    }
    return updateId_;
}

}  // namespace svx
