#pragma once
// The fetch worker of the plug-in: the tracks it fetches become rows of the
// library view, which it reaches only through synchronous window messages.
//
// Threads: constructed, started, stopped and destroyed on the window
// thread; the hooks run on the worker's thread.
#include <windows.h>

#include <atomic>

#include "ui/FetchWorker.h"
#include "ui/FetchDelivery.h"

namespace svx::win32 {

class PluginFetchWorker : public FetchWorker, private ViewChannel {
public:
    // `view` is the open view's window or null; it outlives the worker.
    PluginFetchWorker(ShareNode& node, DisplayList& rows, const std::atomic<HWND>& view);
    ~PluginFetchWorker() override;

protected:
    bool fetchStarted() override;
    void itemFetched(const std::shared_ptr<const TrackList>& list, std::size_t index) override;
    void tracksFetched(const std::shared_ptr<const TrackList>& piece) override;
    void listEnded(const NodeRecord& server, const ListFetchOutcome& outcome) override;
    void fetchFinished() override;
    void fetchFailed(std::exception_ptr error) noexcept override;

private:
    bool viewOpen() override;
    void clearView() override;
    void redisplay() override;
    void setStatus(const std::string& text) override;

    ShareNode& node_;
    const std::atomic<HWND>& view_;
    FetchDelivery delivery_;       // worker thread
    bool keepDuplicates_ = false;  // worker thread: the setting at the start of the fetch
};

}  // namespace svx::win32
