#include "ui/FetchWorker.h"

#include <exception>
#include <new>

#include "client/RemoteFetch.h"

namespace svx {

FetchWorker::FetchWorker(ShareNode& node) : node_(node) {}

FetchWorker::~FetchWorker() { stop(); }

void FetchWorker::start() {
    std::lock_guard<std::mutex> lock(threadMutex_);
    if (thread_) return;
    thread_ =
        std::make_unique<Thread>("fetch-worker", [this](const std::atomic<bool>& running) { run(running); });
    thread_->start();
}

void FetchWorker::stop() {
    std::lock_guard<std::mutex> lock(threadMutex_);
    // The flag first, so that a request still queued when close() wakes the
    // worker is dropped, not served.
    if (thread_) thread_->requestStop();
    // Closing wakes the sleeping worker and a poster waiting on a full queue.
    requests_.close();
    if (!thread_) return;
    thread_->join();
}

void FetchWorker::fetchAll(const NodeRecord& server) {
    requests_.post(std::make_unique<PayloadMessage<NodeRecord>>(WORKER_FETCH_ALL, server));
}

void FetchWorker::fetchPlaylist(const NodeRecord& server, const std::string& playlistId) {
    requests_.post(std::make_unique<PayloadMessage<PlaylistFetch>>(WORKER_FETCH_PLAYLIST,
                                                                   PlaylistFetch{server, playlistId}));
}

void FetchWorker::fetchSuperList() { requests_.post(std::make_unique<Message>(WORKER_FETCH_SUPERLIST)); }

void FetchWorker::run(const std::atomic<bool>& running) {
    while (running.load()) {
        // Sleeps until a request comes or stop() closes the queue.
        std::unique_ptr<Message> request = requests_.takeOrWaitForClose();
        if (!request || !running.load()) break;
        // Only the newest request matters: the view shows what was asked last.
        while (std::unique_ptr<Message> newer = requests_.take(std::chrono::milliseconds(0)))
            request = std::move(newer);
        // Nothing may leave the thread's body: the next request starts afresh.
        try {
            serve(*request, running);
        } catch (...) {
            // Nothing may end the worker: the hook says what failed, and the
            // next request starts afresh.
            fetchFailed(std::current_exception());
        }
    }
}

void FetchWorker::serve(Message& request, const std::atomic<bool>& running) {
    switch (request.id) {
        case WORKER_FETCH_ALL:
            fetchOne(static_cast<PayloadMessage<NodeRecord>&>(request).payload, "", running);
            break;
        case WORKER_FETCH_PLAYLIST: {
            auto& fetch = static_cast<PayloadMessage<PlaylistFetch>&>(request).payload;
            fetchOne(fetch.server, fetch.playlistId, running);
            break;
        }
        case WORKER_FETCH_SUPERLIST:
            fetchCombined(running);
            break;
        default:
            break;
    }
}

void FetchWorker::tracksFetched(const std::shared_ptr<const TrackList>& piece) {
    for (std::size_t i = 0; i < piece->size(); ++i) itemFetched(piece, i);
}

template <class Fetch>
void FetchWorker::framed(Fetch&& fetch) {
    if (!fetchStarted()) return;
    try {
        fetch();
    } catch (...) {
        fetchFailed(std::current_exception());
    }
    fetchFinished();
}

void FetchWorker::fetchOne(NodeRecord& server, const std::string& playlistId,
                           const std::atomic<bool>& running) {
    framed([&] { deliver(server, false, playlistId, running); });
}

void FetchWorker::fetchCombined(const std::atomic<bool>& running) {
    framed([&] { deliverCombined(running); });
}

void FetchWorker::deliverCombined(const std::atomic<bool>& running) {
    std::shared_ptr<const NodeSettings> settings = node_.settings();
    const bool noPrompt = settings->ignoreUnAuthorisedServers;
    // Without a running server there is no own list to ask for.
    if (settings->selfInSuperList && node_.serverPort() > 0) {
        NodeRecord self = node_.selfRecord();
        if (self.address == IP_NONE) self.address = loopbackAddress();
        self.passwordRequired = selfPasswordRequired_;
        deliver(self, noPrompt, "", running);
        selfPasswordRequired_ = self.passwordRequired;
    }
    if (!superseded(running)) {
        for (NodeRecord& server : node_.knownNodes()) {
            if (superseded(running)) break;
            deliver(server, noPrompt, "", running);
        }
    }
}

void FetchWorker::deliver(NodeRecord& node, bool noPrompt, const std::string& playlistId,
                          const std::atomic<bool>& running) {
    // Pieces are shared with the view, which shows the rows straight from them.
    ListFetchOutcome outcome = node_.fetchNodeListInPieces(
        node, noPrompt, playlistId, receivedListLimits(), [&](std::shared_ptr<const TrackList> piece) {
            if (superseded(running)) return false;
            tracksFetched(piece);
            return true;
        });
    listEnded(node, outcome);
}

bool FetchWorker::superseded(const std::atomic<bool>& running) const {
    return !running.load() || !requests_.empty();
}

}  // namespace svx
