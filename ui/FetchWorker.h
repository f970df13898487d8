#pragma once
// The background worker that fetches peers' lists for the library view: the
// view posts requests, the worker serves only the newest of those waiting
// and hands the items one by one to its hooks.
//
// Threads. fetchAll, fetchPlaylist and fetchSuperList may be called from any
// thread. start() and stop() belong to the owner's thread. The hooks run on
// the worker's own thread; a subclass that overrides them must call stop()
// first thing in its destructor, so the thread never calls into a
// half-destroyed object.
#include <atomic>
#include <exception>
#include <memory>
#include <mutex>
#include <string>

#include "node/ShareNode.h"
#include "platform/JobQueue.h"
#include "platform/Thread.h"

namespace svx {

// Worker requests.
inline constexpr int WORKER_FETCH_ALL = 9;         // payload NodeRecord
inline constexpr int WORKER_FETCH_SUPERLIST = 10;  // no payload
inline constexpr int WORKER_FETCH_PLAYLIST = 12;   // payload PlaylistFetch

// One shared playlist of one server.
struct PlaylistFetch {
    NodeRecord server;
    std::string playlistId;
};

class FetchWorker {
public:
    // The node must outlive the worker. Nothing runs until start().
    explicit FetchWorker(ShareNode& node);
    // Stops the worker if it still runs.
    virtual ~FetchWorker();
    FetchWorker(const FetchWorker&) = delete;
    FetchWorker& operator=(const FetchWorker&) = delete;

    // Starts the worker thread. Once.
    void start();
    // Ends the worker: at once when idle, else once the fetch in progress returns
    // (the node's stop() aborts one that waits on a peer). Requests still
    // queued are dropped and later posts are refused. Idempotent.
    void stop();

    // The whole list of `server` (a copy is taken).
    void fetchAll(const NodeRecord& server);
    // One shared playlist of `server`.
    void fetchPlaylist(const NodeRecord& server, const std::string& playlistId);
    // Every known node's list in turn, this node's own first when the
    // setting selfInSuperList is on.
    void fetchSuperList();

protected:
    // Called before a fetch; false skips it.
    virtual bool fetchStarted() { return true; }
    // Entry `index` of the list being fetched; the hook may keep the list.
    virtual void itemFetched(const std::shared_ptr<const TrackList>& list, std::size_t index) {
        (void)list;
        (void)index;
    }
    // A piece of the list being fetched, as soon as it is read; by default
    // each of its entries in turn to itemFetched. The hook may keep the piece.
    virtual void tracksFetched(const std::shared_ptr<const TrackList>& piece);
    // What became of the list of `server`, once all of it was handed over.
    virtual void listEnded(const NodeRecord& server, const ListFetchOutcome& outcome) {
        (void)server;
        (void)outcome;
    }
    // Called after a fetch whose fetchStarted said true, whether it went
    // well or not.
    virtual void fetchFinished() {}
    // A fetch ended on an exception (of the node or of a hook); must not
    // throw. Within a fetch, fetchFinished follows.
    virtual void fetchFailed(std::exception_ptr error) noexcept { (void)error; }

private:
    void run(const std::atomic<bool>& running);
    void serve(Message& request, const std::atomic<bool>& running);
    void fetchOne(NodeRecord& server, const std::string& playlistId, const std::atomic<bool>& running);
    void fetchCombined(const std::atomic<bool>& running);
    void deliverCombined(const std::atomic<bool>& running);
    // Runs one fetch between fetchStarted and fetchFinished; what escapes it
    // goes to fetchFailed.
    template <class Fetch>
    void framed(Fetch&& fetch);
    void deliver(NodeRecord& node, bool noPrompt, const std::string& playlistId,
                 const std::atomic<bool>& running);
    // The view has moved on: the worker stops or a newer request waits.
    bool superseded(const std::atomic<bool>& running) const;

    ShareNode& node_;
    JobQueue requests_;
    // Whether this node's own list asked for a password, kept from one
    // combined view to the next. Worker thread only.
    bool selfPasswordRequired_ = false;
    std::mutex threadMutex_;          // serialises start() and stop()
    std::unique_ptr<Thread> thread_;  // guarded by threadMutex_; declared last, ended first
};

}  // namespace svx
