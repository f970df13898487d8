#pragma once
// The plug-in's process-wide state from init to quit, and its answers to
// the player's messages.
//
// Threads: init, quit, handleMessage and every other operation here run on
// the player's window thread, except rows() and view(), which the fetch
// worker also uses, and the jobs handed to the node keeper.
//
// Ownership: node_, worker_ and keeper_ belong to the window thread. Quit
// takes all three out at once (so every later message finds none) and ends
// them on a helper thread while the window thread answers what their threads
// send: the keeper's work first, then the node's stop, the worker, and the
// node last. Quit is bounded in time.
#include <windows.h>

#include <atomic>
#include <functional>
#include <memory>
#include <string>

#include "HostWindows.h"
#include "NodeKeeper.h"
#include "PluginFetchWorker.h"
#include "PluginNode.h"
#include "ui/DisplayList.h"
#include "ui/ViewWorker.h"

namespace svx::win32 {

// How long quit waits for the node's threads before it leaves them.
inline constexpr DWORD QUIT_LIMIT_MS = 8000;

class Plugin {
public:
    static Plugin& instance();

    // The descriptor the player filled in, and our own message procedure
    // (the user value of the send-to entry).
    void attach(host::PluginDescriptor& descriptor);
    int init();
    void quit();
    std::intptr_t handleMessage(int message, std::intptr_t param1, std::intptr_t param2, std::intptr_t param3);

    const HostWindows& host() const { return *host_; }
    int rootId() const { return rootId_; }
    DisplayList& rows() { return rows_; }
    // The rows want an order too slow to make on the window thread: it is
    // made on the view worker, which then posts VIEW_ORDERED to the view.
    void orderRowsLater();
    // The search box changed: the view worker looks for its rows now.
    void workAhead();
    void setView(HWND view) { view_ = view; }
    // Clears the current view when it is `view`.
    void forgetView(HWND view);
    // Asks the worker for the whole list of a server item.
    void fetchAllOf(int itemId);
    // Asks the worker for every known node's list.
    void fetchSuperList();
    const std::string& settingsFile() const { return settingsFile_; }
    HMENU listMenu() const { return listMenu_; }
    // The sort of every view, kept from one view to the next.
    int sortKey() const { return sortKey_; }
    bool sortDescending() const { return sortDescending_; }
    void setSort(int key, bool descending) {
        sortKey_ = key;
        sortDescending_ = descending;
    }
    // The configuration dialog; nothing once quit has begun.
    void showConfiguration(HWND owner);

    // ---- the node's slow work, done on the keeper thread ----
    // Each returns at once. The node, when there is one, is passed to the
    // job, which runs before quit ends the node.
    // Stops the node, reads the settings again and starts it.
    void restartNode();
    // "Update Visible Media".
    void rescanNode();
    // Shares a playlist; runs even when quit comes first.
    void addSharedPlaylist(ItemList entries, std::string name);
    // Stops sharing a playlist, then calls `done` on the keeper thread.
    void removeSharedPlaylist(std::string id, std::function<void()> done);
    // The reverse-lookup name of `address` ("" for none), given to `done`
    // on the keeper thread.
    void lookUpName(IpAddress address, std::function<void(const std::string&)> done);

    ~Plugin();

private:
    Plugin() = default;
    bool ours(int itemId) const;
    std::intptr_t treeItemClick(int itemId, int action, HWND owner);
    void serverCommand(int itemId, int command, HWND owner);
    void rootCommand(int command, HWND owner);
    bool overView(POINT screen) const;
    std::intptr_t dropRowsOnPlayer(POINT screen);
    std::intptr_t appendFromPlayer(int type, const host::HostItemList* list, std::intptr_t userValue);
    void showDetails(int itemId, HWND owner);
    void createNode();
    void createViewWorker();
    // Starts the node (on the calling thread); a failure is told in words.
    static void startNode(PluginNode& node, HWND owner);
    void postNodeJob(std::function<void(PluginNode&)> job, bool keepAtQuit);

    host::PluginDescriptor* descriptor_ = nullptr;
    std::unique_ptr<HostWindows> host_;
    std::string settingsFile_;
    int rootId_ = 0;
    HMENU treeMenu_ = nullptr;
    HMENU listMenu_ = nullptr;
    DisplayList rows_;
    std::atomic<HWND> view_{nullptr};  // the open view; read by the worker
    int sortKey_ = 0;                  // window thread
    bool sortDescending_ = false;      // window thread
    bool closing_ = false;             // window thread: quit has begun
    std::unique_ptr<PluginNode> node_;           // window thread
    std::unique_ptr<NodeKeeper> keeper_;         // window thread; its jobs end before node_
    std::unique_ptr<PluginFetchWorker> worker_;  // window thread; ended before node_
    std::unique_ptr<ViewWorker> viewWorker_;   // window thread; ended by quit before the rows are freed
};

}  // namespace svx::win32
