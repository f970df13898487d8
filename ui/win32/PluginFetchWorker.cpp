/*
 * Turns the fetch worker's hooks into rows of the library view. Each hook runs on the worker
 * thread and hands its tracks or its outcome to the FetchDelivery. The delivery calls back through
 * the ViewChannel overrides at the bottom to clear the view, refilter it or set its status text.
 * The view handle is loaded from the shared atomic on every call, so a view the window thread
 * opens or closes during a fetch is seen at the next call.
 */
#include "PluginFetchWorker.h"

#include "Boundary.h"
#include "HostWindows.h"
#include "LibraryView.h"
#include "resource.h"

namespace svx::win32 {

PluginFetchWorker::PluginFetchWorker(ShareNode& node, DisplayList& rows, const std::atomic<HWND>& view)
    : FetchWorker(node), node_(node), view_(view), delivery_(rows, *this) {}

PluginFetchWorker::~PluginFetchWorker() { stop(); }

bool PluginFetchWorker::fetchStarted() {
    // The setting is copied once per fetch, so every later hook of the same fetch passes the same
    // value to the delivery.
    keepDuplicates_ = node_.settings()->ignoreDuplicateRemoteItems;
    return delivery_.started();
}

void PluginFetchWorker::itemFetched(const std::shared_ptr<const TrackList>& list, std::size_t index) {
    FaultScope fault(operationName(GuardedOperation::LIST_DELIVERY));
    delivery_.itemFetched(list, index, keepDuplicates_);
}

void PluginFetchWorker::tracksFetched(const std::shared_ptr<const TrackList>& piece) {
    FaultScope fault(operationName(GuardedOperation::LIST_DELIVERY));
    delivery_.tracksFetched(piece, keepDuplicates_);
}

void PluginFetchWorker::listEnded(const NodeRecord& server, const ListFetchOutcome& outcome) {
    delivery_.listEnded(server.name, outcome);
}

void PluginFetchWorker::fetchFinished() { delivery_.finished(); }

// Rethrowing inside the try is only a way to make the error current, so that takeCurrentFailure
// can read it; nothing escapes, as noexcept requires.
void PluginFetchWorker::fetchFailed(std::exception_ptr error) noexcept {
    try {
        std::rethrow_exception(error);
    } catch (...) {
        const Failure failure = takeCurrentFailure(GuardedOperation::LIST_DELIVERY);
        // What arrived stays shown; the status says why the rest did not,
        // now and after every refilter.
        try {
            delivery_.failed(failure.words());
        } catch (...) {
            // No memory even for the words: the status below still says them.
        }
        redisplay();
        if (HWND view = view_.load())
            sendToWindow(GetDlgItem(view, IDC_STATUS), WM_SETTEXT, 0, reinterpret_cast<LPARAM>(failure.words()));
    }
}

// Loaded on each call, because the window thread may set or clear the view while a fetch runs.
bool PluginFetchWorker::viewOpen() { return view_.load() != nullptr; }

void PluginFetchWorker::clearView() { sendToWindow(view_.load(), VIEW_CLEAR, 0, 0); }

void PluginFetchWorker::redisplay() { sendToWindow(view_.load(), VIEW_REFILTER, 0, 0); }

void PluginFetchWorker::setStatus(const std::string& text) {
    HWND view = view_.load();
    if (!view) return;
    sendToWindow(GetDlgItem(view, IDC_STATUS), WM_SETTEXT, 0, reinterpret_cast<LPARAM>(text.c_str()));
}

}  // namespace svx::win32
