/*
 * Answers the player's plug-in messages through the one Plugin that instance() hands out. init
 * adds the root tree item and loads the menus, then starts the view worker, the node, its keeper
 * thread and the fetch worker. handleMessage routes clicks, drops, drags, send-to and
 * configuration only while a node exists and quit has not begun. Slow node work is queued through
 * postNodeJob, fetches go to the fetch worker, and the view in view_ learns of ordered rows
 * through a posted VIEW_ORDERED. quit moves the keeper, worker and node into a static Ending and
 * ends them while the window thread keeps answering messages.
 */
#include "Plugin.h"

#include <commctrl.h>

#include <cstdio>
#include <exception>
#include <string>

#include "Boundary.h"
#include "ConfigDialog.h"
#include "DialogGate.h"
#include "FailureNotice.h"
#include "LibraryView.h"
#include "PlaylistImport.h"
#include "ServerDetailsDialog.h"
#include "TreeMenus.h"
#include "resource.h"
#include "ui/HostItems.h"
#include "ui/NodeDirectory.h"
#include "platform/NetAddress.h"
#include "ui/ServerMenu.h"

namespace svx::win32 {

namespace {
constexpr const char* ROOT_TITLE = "Selvix Vorov";
constexpr const char* SEND_TO_TITLE = "ItemCacheEx";
}  // namespace

// A function-local static, built on the first call.
Plugin& Plugin::instance() {
    static Plugin plugin;
    return plugin;
}

Plugin::~Plugin() {
    // Unloaded without quit: ending threads here, under the loader's lock,
    // could hang the player, so what still runs is left to the process.
    (void)worker_.release();
    (void)viewWorker_.release();
    (void)keeper_.release();
    (void)node_.release();
}

// Needed before init, which does nothing without a descriptor.
void Plugin::attach(host::PluginDescriptor& descriptor) { descriptor_ = &descriptor; }

int Plugin::init() {
    // Refuses a second init while a node lives, or one made before attach. After quit has moved
    // the node out, init can run again.
    if (node_ || !descriptor_) return 0;
    closing_ = false;
    openDialogGate();
    host_ = std::make_unique<HostWindows>(*descriptor_);
    settingsFile_ = host_->settingsFilePath();

    // The player writes the new item's id into root. rootId_ then tells the root apart in ours()
    // and treeItemClick.
    host::TreeItem root{0, ROOT_TITLE, 1, 0};
    host_->request(host::LIB_ADD_TREE_ITEM, &root);
    rootId_ = root.id;

    // The views' list is a common control; the player may not have
    // registered its class.
    INITCOMMONCONTROLSEX controls{sizeof controls, ICC_LISTVIEW_CLASSES};
    InitCommonControlsEx(&controls);

    // quit destroys only the menus that were loaded.
    treeMenu_ = LoadMenuA(host_->instance(), MAKEINTRESOURCEA(IDM_TREE_ITEM));
    listMenu_ = LoadMenuA(host_->instance(), MAKEINTRESOURCEA(IDM_LIST));

    createViewWorker();
    createNode();
    return 0;
}

void Plugin::createViewWorker() {
    // Without it, the window thread sorts (see orderRowsLater).
    guardedVoid(
        GuardedOperation::VIEW_SORT,
        [&] {
            // Both callbacks run on the view worker's thread, so they only post to the view found
            // in the atomic view_. With no view open, nothing is posted.
            viewWorker_ = std::make_unique<ViewWorker>(
                rows_,
                [this] {
                    if (HWND view = view_.load()) PostMessageA(view, VIEW_ORDERED, 0, 0);
                },
                [this](std::exception_ptr error) {
                    FailureCause cause = FailureCause::OTHER;
                    // Rethrowing inside the try makes the error the current exception, which
                    // takeCurrentFailure classifies. If that fails, the cause stays OTHER.
                    try {
                        std::rethrow_exception(error);
                    } catch (...) {
                        cause = takeCurrentFailure(GuardedOperation::VIEW_SORT).cause;
                    }
                    // wparam is 1 + cause, so 0 stays free for success; a cause of 2, for example,
                    // arrives as 3.
                    if (HWND view = view_.load()) PostMessageA(view, VIEW_ORDERED, 1 + static_cast<int>(cause), 0);
                });
        },
        reportNothing);
}

void Plugin::workAhead() {
    // Unlike orderRowsLater, this has no window-thread fallback.
    if (viewWorker_) viewWorker_->request();
}

void Plugin::orderRowsLater() {
    if (viewWorker_) {
        viewWorker_->request();
        return;
    }
    // The fallback sorts on the window thread with a cancel test that never cancels. It posts only
    // when prepareOrder returns true.
    if (rows_.prepareOrder([] { return false; }))
        if (HWND view = view_.load()) PostMessageA(view, VIEW_ORDERED, 0, 0);
}

namespace {

void logThreadFailure(const char* thread, const char* what) noexcept {
    char line[256];
    // A line longer than 255 characters is cut.
    std::snprintf(line, sizeof line, "%s thread: %s", thread, what);
    logFailure(GuardedOperation::THREAD, line);
}

}  // namespace

void Plugin::createNode() {
    HWND owner = host_->library();
    // Installed before the node exists, so failures on its threads are logged.
    setThreadFailureHandler(logThreadFailure);
    // Without a node the player goes on, with the plug-in's tree item and
    // nothing shared; the user is told why.
    guardedVoid(
        GuardedOperation::NODE_START,
        [&] {
            char exe[MAX_PATH] = {};
            // A null module gives the path of the player's executable, from which the node's
            // directory is derived.
            GetModuleFileNameA(nullptr, exe, MAX_PATH);
            node_ = std::make_unique<PluginNode>(nodeDirectoryFor(exe), *descriptor_, rootId_);
            PluginNode* log = node_.get();
            // Node failures now go to the node's own log. endAll clears this before it destroys
            // the node.
            setFailureLog([log](const std::string& line) { log->logError(line); });
            keeper_ = std::make_unique<NodeKeeper>();
            // Kept only once its thread runs: a worker without one would
            // leave every view waiting.
            auto worker = std::make_unique<PluginFetchWorker>(*node_, rows_, view_);
            // If start throws, worker_ stays null and every fetch entry point sees no worker.
            worker->start();
            worker_ = std::move(worker);
        },
        [owner](const Failure& failure) { showFailureNotice(owner, failure.words()); });
    // Starting separately means a failed start keeps the node, keeper and worker; the user is
    // shown the notice and nothing is shared.
    if (node_) startNode(*node_, owner);
}

void Plugin::startNode(PluginNode& node, HWND owner) {
    guardedVoid(
        GuardedOperation::NODE_START, [&] { node.start(); },
        [owner](const Failure& failure) { showFailureNotice(owner, failure.words()); });
}

namespace {

// What quit ends, off the window thread. One per process: quit allocates
// nothing it could fail on before the node is stopped.
struct Ending {
    std::unique_ptr<NodeKeeper> keeper;
    std::unique_ptr<PluginFetchWorker> worker;
    std::unique_ptr<PluginNode> node;
};
// Filled by quit and emptied by endAll.
Ending ending;

void endAll() {
    // The keeper's job in flight may restart the node: it ends first.
    if (ending.keeper) ending.keeper->finish();
    // A failure in stop is only logged, so the worker is still stopped after it.
    if (ending.node) guardedVoid(GuardedOperation::THREAD, [] { ending.node->stop(); }, reportNothing);
    // The node's stop has aborted a fetch waiting on a peer.
    if (ending.worker) ending.worker->stop();
    // The worker and keeper go before the node. The failure log, which points at the node, is
    // cleared just before the node is destroyed.
    ending.worker.reset();
    ending.keeper.reset();
    setFailureLog(nullptr);
    ending.node.reset();
    setThreadFailureHandler(nullptr);
}

}  // namespace

void Plugin::quit() {
    // A second quit returns at once.
    if (closing_) return;
    closing_ = true;
    // No dialog starts from now on; the password prompt and any other
    // dialog open on a node thread or the worker end, so those threads can.
    closeDialogGate();
    // Cleared again once the threads end, dropping any rows added while they ended.
    rows_.clear();  // a sort under way gives up
    if (viewWorker_) viewWorker_->stop();
    viewWorker_.reset();
    // Taken out at once: a message answered while the helper below works
    // finds no node, worker or keeper.
    ending.keeper = std::move(keeper_);
    ending.worker = std::move(worker_);
    ending.node = std::move(node_);
    // The node learns it is closing before endAll runs on the helper.
    if (ending.node) ending.node->beginClosing();
    if (ending.keeper || ending.worker || ending.node) {
        // The node's threads and the worker send to the player's windows
        // while they end, so this thread keeps answering until they have.
        bool ended = guarded(
            GuardedOperation::THREAD, false, [] { return runWhileAnsweringMessages(endAll, QUIT_LIMIT_MS); },
            reportNothing);
        // Reached on a timeout or an exception; whatever still runs is then left to the process.
        if (!ended) logFailure(GuardedOperation::THREAD, "quit gave up waiting for the node's threads");
    }
    rows_.clear();
    if (treeMenu_) DestroyMenu(treeMenu_);
    if (listMenu_) DestroyMenu(listMenu_);
    treeMenu_ = listMenu_ = nullptr;
    // With no view, the worker callbacks post nowhere.
    view_ = nullptr;
    rootId_ = 0;
}

void Plugin::postNodeJob(std::function<void(PluginNode&)> job, bool keepAtQuit) {
    // After quit, or when the node never started, the job is dropped silently.
    if (closing_ || !node_ || !keeper_) return;
    PluginNode* node = node_.get();
    // The raw node pointer stays valid because endAll finishes the keeper before it destroys the
    // node.
    keeper_->post([node, job = std::move(job)] { job(*node); }, keepAtQuit);
}

void Plugin::restartNode() {
    HWND owner = host_->library();
    postNodeJob(
        [owner](PluginNode& node) {
            FaultScope restart("node.restart");
            // A throw from stop escapes to the keeper's boundary, is logged there, and the restart
            // is skipped.
            node.stop();
            guardedVoid(
                GuardedOperation::NODE_START,
                [&] {
                    // Settings are reloaded before start, so a changed configuration applies to
                    // the new run.
                    node.loadSettings();
                    node.start();
                },
                [owner](const Failure& failure) { showFailureNotice(owner, failure.words()); });
        },
        false);
}

void Plugin::rescanNode() {
    HWND owner = host_->library();
    postNodeJob(
        [owner](PluginNode& node) {
            FaultScope restart("node.restart");
            guardedVoid(
                GuardedOperation::NODE_START, [&] { node.rescanLocalMedia(); },
                [owner](const Failure& failure) { showFailureNotice(owner, failure.words()); });
        },
        false);
}

void Plugin::addSharedPlaylist(ItemList entries, std::string name) {
    HWND owner = host_->library();
    // A shared_ptr keeps the job copyable, as std::function requires, without copying the list
    // with each copy.
    auto shared = std::make_shared<ItemList>(std::move(entries));
    // Kept at quit (true below), because the playlist is the user's data.
    postNodeJob(
        [owner, shared, name = std::move(name)](PluginNode& node) {
            FaultScope restart("node.restart");
            guardedVoid(
                GuardedOperation::NODE_JOB, [&] { node.addSharedPlaylist(*shared, name); },
                [owner](const Failure& failure) { showFailureNotice(owner, failure.words()); });
        },
        true);
}

void Plugin::removeSharedPlaylist(std::string id, std::function<void()> done) {
    HWND owner = host_->library();
    postNodeJob(
        [owner, id = std::move(id), done = std::move(done)](PluginNode& node) {
            FaultScope restart("node.restart");
            guardedVoid(
                GuardedOperation::NODE_JOB, [&] { node.removeSharedPlaylist(id); },
                [owner](const Failure& failure) { showFailureNotice(owner, failure.words()); });
            // Runs on the keeper thread, even when the removal failed. It never runs if quit
            // dropped the job first.
            if (done) done();
        },
        true);
}

// `done` runs on the keeper thread. The job is dropped at quit, and `done` is then never called.
void Plugin::lookUpName(IpAddress address, std::function<void(const std::string&)> done) {
    postNodeJob(
        [address, done = std::move(done)](PluginNode&) {
            FaultScope lookup("node.lookup");
            done(reverseLookupName(address));
        },
        false);
}

void Plugin::forgetView(HWND view) {
    HWND expected = view;
    // Clears view_ only when it still holds this view, so an older view closing late leaves a
    // newer one in place.
    view_.compare_exchange_strong(expected, nullptr);
}

void Plugin::fetchAllOf(int itemId) {
    if (!node_ || !worker_ || closing_) return;
    // An id that names no known server fetches nothing.
    if (auto record = node_->servers().recordOf(itemId)) worker_->fetchAll(*record);
}

void Plugin::fetchSuperList() {
    if (worker_ && !closing_) worker_->fetchSuperList();
}

bool Plugin::ours(int itemId) const {
    return node_ && isOurItem(itemId, rootId_, node_->servers());
}

std::intptr_t Plugin::handleMessage(int message, std::intptr_t p1, std::intptr_t p2, std::intptr_t p3) {
    if (!node_ || closing_) return 0;
    // For item messages, p1 is the item's id. Items that are neither the root nor a server get 0.
    if (message >= host::PM_ITEM_FIRST && message <= host::PM_ITEM_LAST && !ours(static_cast<int>(p1))) return 0;
    const int itemId = static_cast<int>(p1);
    switch (message) {
        case host::PM_VIEW_WANTED:
            return reinterpret_cast<std::intptr_t>(openLibraryView(*this, itemId, reinterpret_cast<HWND>(p2)));
        case host::PM_TREE_CLICK:
            return treeItemClick(itemId, static_cast<int>(p2), reinterpret_cast<HWND>(p3));
        case host::PM_TREE_DROP:
            return dropOnTreeItem(*this, *node_, static_cast<int>(p2), reinterpret_cast<const void*>(p3));
        case host::PM_TREE_DRAG: {
            auto* at = reinterpret_cast<const POINT*>(p2);
            // Dragging over the plug-in's own view is refused. Elsewhere, the dragged data is
            // announced as a record list.
            if (!at || overView(*at)) return -1;
            if (auto* type = reinterpret_cast<int*>(p3)) *type = host::ITEM_RECORD_LIST;
            return 1;
        }
        case host::PM_TREE_DRAG_DROP: {
            auto* at = reinterpret_cast<const POINT*>(p2);
            if (!at || overView(*at)) return -1;
            return dropRowsOnPlayer(*at);
        }
        case host::PM_SEND_TO_BUILD:
            // Only the record-list type gets an entry. Its user value is the message procedure's
            // address, which appendFromPlayer checks.
            if (p1 == host::ITEM_RECORD_LIST) {
                host::SendToEntry entry{SEND_TO_TITLE, p2, reinterpret_cast<std::intptr_t>(descriptor_->messageProc)};
                host_->request(host::LIB_ADD_SEND_TO, &entry);
            }
            return 0;
        case host::PM_SEND_TO_CHOSEN:
            return appendFromPlayer(static_cast<int>(p1), reinterpret_cast<const host::HostItemList*>(p2), p3);
        case host::PM_CONFIGURE:
            showConfiguration(reinterpret_cast<HWND>(p1));
            return 1;
        default:
            return 0;
    }
}

std::intptr_t Plugin::treeItemClick(int itemId, int action, HWND owner) {
    // Only action 0 opens a menu; every other action is answered 1 with nothing done.
    if (action != 0) return 1;
    if (!owner) owner = host_->library();
    if (itemId == rootId_) {
        rootCommand(chooseFromMenu(GetSubMenu(treeMenu_, 0), owner), owner);
    } else if (auto record = node_->servers().recordOf(itemId)) {
        serverCommand(itemId, chooseFromServerMenu(*record, owner), owner);
    }
    return 1;
}

void Plugin::rootCommand(int command, HWND owner) {
    if (command == CMD_CONFIGURE) showConfiguration(owner);
    if (command == CMD_ABOUT) MessageBoxA(owner, aboutText().c_str(), ABOUT_CAPTION, MB_OK);
}

void Plugin::serverCommand(int itemId, int command, HWND owner) {
    auto record = node_->servers().recordOf(itemId);
    if (!record) return;  // the server left while the menu was open
    ServerChoice choice = serverMenuChoice(command, *record);
    // Selecting the item makes the player open its view, whose own fetch
    // and the one below collapse into one: the worker serves the newest.
    if (choice.selectItemFirst) host_->request(host::LIB_SELECT_TREE_ITEM, static_cast<WPARAM>(itemId));
    switch (choice.kind) {
        case ServerChoice::FETCH_ALL:
            if (worker_) worker_->fetchAll(*record);
            break;
        case ServerChoice::FETCH_PLAYLIST:
            if (worker_) worker_->fetchPlaylist(*record, choice.playlistId);
            break;
        case ServerChoice::SHOW_DETAILS:
            showDetails(itemId, owner);
            break;
        case ServerChoice::NOTHING:
            break;
    }
}

bool Plugin::overView(POINT screen) const {
    HWND view = view_.load();
    if (!view) return false;
    // True when the point is over the view itself or any of its child windows.
    HWND under = WindowFromPoint(screen);
    return under && (under == view || IsChild(view, under));
}

std::intptr_t Plugin::dropRowsOnPlayer(POINT screen) {
    HostRowList list(rows_.hostRows());
    // An empty row list drops nothing, yet is answered 1.
    if (list.empty()) return 1;
    host::DropRequest drop{host::ITEM_RECORD_LIST, list.get(), 0, screen.x, screen.y, 0};
    host_->request(host::LIB_DROP_ITEMS, &drop);
    return 1;
}

std::intptr_t Plugin::appendFromPlayer(int type, const host::HostItemList* list, std::intptr_t userValue) {
    if (type != host::ITEM_RECORD_LIST || !list ||
        userValue != reinterpret_cast<std::intptr_t>(descriptor_->messageProc))
        return 0;
    // The appended rows are refiltered by the open view through a sent message, or directly when
    // no view is open.
    rows_.append(viewRecordsFromHost(*list));
    if (HWND view = view_.load())
        SendMessageA(view, VIEW_REFILTER, 0, 0);
    else
        rows_.refilter();
    return 1;
}

void Plugin::showConfiguration(HWND owner) {
    // A view can outlive quit: its "Config" then has no node to configure.
    if (closing_ || !node_) return;
    runConfigDialog(host_->instance(), owner, *node_, *this);
}

void Plugin::showDetails(int itemId, HWND owner) {
    if (closing_ || !node_) return;
    showServerDetails(host_->instance(), owner, *this, node_->servers(), itemId);
}

}  // namespace svx::win32
