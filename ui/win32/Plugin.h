#pragma once
// The plug-in's process-wide state from init to quit, and its answers to
// the player's messages.
//
// Threads: init, quit and handleMessage run on the player's window thread.
// rows() and view() are also used by the fetch worker.
#include <windows.h>

#include <atomic>
#include <memory>
#include <string>

#include "HostWindows.h"
#include "PluginFetchWorker.h"
#include "PluginNode.h"
#include "ui/DisplayList.h"

namespace svx::win32 {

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
    void showConfiguration(HWND owner);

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
    std::unique_ptr<PluginNode> node_;
    std::unique_ptr<PluginFetchWorker> worker_;  // ended before node_
};

}  // namespace svx::win32
