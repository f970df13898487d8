// The plug-in soak: ml_vorov.dll in the stand-in player, among hostile peers
// (bench/soak_peers.cpp), handled by a restless user for a given time, then
// quit. Started by bench/plugin_soak.sh, which runs it under
// scripts/wine-isolated beside the peers:
//
//   plugin_soak.exe [SECONDS] [PEERS]      (default 600 s, 20 peers)
//
// The user, a few times a second: selects tree items (the old view destroyed
// and the new one opened, as the player does), types in the search box,
// clicks column headers, scrolls, types to find, selects rows, presses Play
// and Enqueue, double-clicks, drags rows out onto the player, opens the
// list's and the tree items' right-click menus and picks from them (Details,
// the playlists, Configure, About), opens the configuration dialog from the
// player and from the root view's Config button, presses "Fetch Super-List",
// drops tracks on a tree item and names the playlist, sends tracks to the
// root view. Every menu and dialog (the password prompt that a locked peer
// raises on the fetch worker's thread too) is ended after a short random
// time by a timer on the player's thread, which fires inside modal loops.
//
// It reports whether the player lived to the end, the longest the window
// thread took to answer a message sent from another thread, the peak working
// set, and whether quit finished and how long it took; the last line is
// "SOAK RESULT key=value ..." for the script. Exit status: 0 when the player
// lived and quit finished, 3 when it hung, 4 when quit did not finish, 5 when
// it crashed (an unhandled exception or std::terminate).
#include <windows.h>

#include <commctrl.h>
#include <psapi.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <exception>
#include <functional>
#include <iterator>
#include <map>
#include <mutex>
#include <optional>
#include <random>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include "ModalProbe.h"
#include "PluginFixture.h"
#include "PluginLibrary.h"
#include "StandInHost.h"

namespace {

using namespace svx;
using namespace svx::wintest;
using Clock = std::chrono::steady_clock;
using namespace std::chrono_literals;

// Controls of the views (the plug-in's dialog templates).
constexpr int STATUS = 1001;
constexpr int SEARCH_BOX = 1006;
constexpr int PLAY = 1016;
constexpr int CONFIG = 1018;
constexpr int ENQUEUE = 1019;
constexpr int FETCH_SUPER_LIST = 1029;
constexpr int LIST = 1031;
// Controls of the dialogs the closer fills in.
constexpr int PASSWORD_EDIT = 1035;
constexpr int PLAYLIST_NAME = 1039;
constexpr int CONFIG_SELF_IN_SUPER_LIST = 1011;
constexpr UINT MN_GETHMENU_MESSAGE = 0x01E1;

// The player's window thread is hung when it has not answered for this long.
constexpr auto HUNG_AFTER = 60s;
// Quit has not finished when it has not returned after this long.
constexpr auto QUIT_GIVEN_UP = 30s;
// Longest past its end the soak may run (a menu or dialog that never ended).
constexpr auto OVERRUN_LIMIT = 180s;
constexpr double ANSWER_GOAL_MS = 1000;

double msBetween(Clock::time_point from, Clock::time_point to) {
    return std::chrono::duration<double, std::milli>(to - from).count();
}
double msSince(Clock::time_point from) { return msBetween(from, Clock::now()); }
double mib(std::size_t bytes) { return static_cast<double>(bytes) / (1024.0 * 1024.0); }

std::string textOf(HWND window) {
    char text[512] = {};
    GetWindowTextA(window, text, sizeof text);
    return text;
}

// ---- the figures, readable from any thread (the crash report too) ----

struct Figures {
    std::atomic<double> longestAnswerMs{0};
    std::atomic<int> answersOverGoal{0};
    std::atomic<std::size_t> peakWorkingSet{0};
    std::atomic<bool> quitStarted{false};
    std::atomic<bool> quitFinished{false};
    std::atomic<double> quitMs{-1};
    std::atomic<Clock::rep> quitStart{0};
    std::atomic<int> actions{0};
    std::atomic<double> elapsedS{0};
};
Figures figures;
std::atomic<bool> reported{false};

// What the player's thread is doing, for the slow answers: set by the
// player's thread, read by the answer probe.
std::mutex doingMutex;
std::string doingText = "starting";  // guarded by doingMutex
void setDoing(std::string text) {
    std::lock_guard lock(doingMutex);
    doingText = std::move(text);
}
std::string doing() {
    std::lock_guard lock(doingMutex);
    return doingText;
}
const auto runStart = Clock::now();

// The answers over the goal: when, how long, and what the player's thread
// was doing when the message was sent. The first ones are kept.
struct SlowAnswer {
    double atS, ms;
    std::string doing;
};
constexpr std::size_t SLOW_ANSWERS_KEPT = 40;
std::mutex slowMutex;
std::vector<SlowAnswer> slowAnswers;  // guarded by slowMutex

std::size_t workingSetNow() {
    PROCESS_MEMORY_COUNTERS counters{};
    counters.cb = sizeof counters;
    if (!GetProcessMemoryInfo(GetCurrentProcess(), &counters, sizeof counters)) return 0;
    return std::max<std::size_t>(counters.WorkingSetSize, counters.PeakWorkingSetSize);
}

void notePeak() {
    const std::size_t now = workingSetNow();
    std::size_t seen = figures.peakWorkingSet.load();
    while (now > seen && !figures.peakWorkingSet.compare_exchange_weak(seen, now)) {
    }
}

// Prints the figures once, whoever asks first (the end of the run, the
// watchdog, the crash handler).
void report(bool lived, const char* verdict) {
    if (reported.exchange(true)) return;
    notePeak();
    const double peak = mib(figures.peakWorkingSet.load());
    std::printf("soak: %s\n", verdict);
    std::printf("soak: player lived to the end: %s\n", lived ? "yes" : "NO");
    std::printf("soak: %d user actions in %.0f s\n", figures.actions.load(), figures.elapsedS.load());
    std::printf("soak: longest answer of the window thread %.0f ms (goal <= %.0f ms); %d answers over the goal\n",
                figures.longestAnswerMs.load(), ANSWER_GOAL_MS, figures.answersOverGoal.load());
    std::printf("soak: peak working set %.0f MiB (goal <= 1024 MiB)\n", peak);
    {
        std::lock_guard lock(slowMutex);
        for (const SlowAnswer& a : slowAnswers)
            std::printf("soak:   %.0f ms without an answer from %.1f s into the run, while: %s\n", a.ms, a.atS,
                        a.doing.c_str());
    }
    if (figures.quitFinished)
        std::printf("soak: quit finished in %.0f ms (goal <= 5000 ms)\n", figures.quitMs.load());
    else
        std::printf("soak: quit %s\n", figures.quitStarted ? "DID NOT FINISH" : "never started");
    std::printf("SOAK RESULT lived=%d quit_finished=%d quit_ms=%.0f longest_answer_ms=%.0f peak_working_set_mib=%.0f "
                "actions=%d\n",
                lived ? 1 : 0, figures.quitFinished ? 1 : 0, figures.quitMs.load(), figures.longestAnswerMs.load(),
                peak, figures.actions.load());
    std::fflush(stdout);
}

LONG WINAPI onCrash(EXCEPTION_POINTERS* info) {
    char verdict[160];
    std::snprintf(verdict, sizeof verdict, "CRASH: unhandled exception 0x%08lx at %p on thread %lu",
                  info && info->ExceptionRecord ? info->ExceptionRecord->ExceptionCode : 0UL,
                  info && info->ExceptionRecord ? info->ExceptionRecord->ExceptionAddress : nullptr,
                  GetCurrentThreadId());
    report(false, verdict);
    TerminateProcess(GetCurrentProcess(), 5);
    return EXCEPTION_EXECUTE_HANDLER;
}

void onTerminate() {
    report(false, "CRASH: std::terminate (an exception escaped)");
    TerminateProcess(GetCurrentProcess(), 5);
}

void onAbort(int) {
    report(false, "CRASH: abort");
    TerminateProcess(GetCurrentProcess(), 5);
}

// Sends a message to the player's main window from another thread every few
// milliseconds and keeps the longest round trip; samples the working set.
class AnswerProbe {
public:
    explicit AnswerProbe(HWND window) : window_(window) {
        thread_ = std::thread([this] { run(); });
    }
    ~AnswerProbe() {
        stop_ = true;
        thread_.join();
    }
    // When the window thread last answered.
    Clock::time_point lastAnswer() const { return Clock::time_point(Clock::duration(lastAnswer_.load())); }

private:
    void run() {
        while (!stop_) {
            const auto start = Clock::now();
            const std::string during = doing();
            DWORD_PTR result = 0;
            const bool answered = SendMessageTimeoutA(window_, WM_NULL, 0, 0, SMTO_NORMAL, 10000, &result) != 0;
            const double took = msSince(start);
            if (answered) lastAnswer_ = Clock::now().time_since_epoch().count();
            double seen = figures.longestAnswerMs.load();
            while (took > seen && !figures.longestAnswerMs.compare_exchange_weak(seen, took)) {
            }
            if (took > ANSWER_GOAL_MS) {
                ++figures.answersOverGoal;
                std::lock_guard lock(slowMutex);
                if (slowAnswers.size() < SLOW_ANSWERS_KEPT)
                    slowAnswers.push_back({msBetween(runStart, start) / 1000.0, took, during});
            }
            notePeak();
            Sleep(20);
        }
    }

    HWND window_;
    std::atomic<bool> stop_{false};
    std::atomic<Clock::rep> lastAnswer_{Clock::now().time_since_epoch().count()};
    std::thread thread_;
};

// Ends the run with the figures when the window thread stops answering,
// quit does not return, or the run goes far past its end.
class Watchdog {
public:
    Watchdog(const AnswerProbe& probe, Clock::time_point end) : probe_(probe), end_(end) {
        thread_ = std::thread([this] { run(); });
    }
    ~Watchdog() {
        stop_ = true;
        thread_.join();
    }

private:
    void run() {
        while (!stop_) {
            Sleep(200);
            const auto now = Clock::now();
            if (now - probe_.lastAnswer() > HUNG_AFTER) end(3, "HANG: the window thread has not answered for 60 s");
            if (figures.quitStarted && !figures.quitFinished &&
                now - Clock::time_point(Clock::duration(figures.quitStart.load())) > QUIT_GIVEN_UP)
                end(4, "HANG: quit did not finish within 30 s");
            if (now > end_ + OVERRUN_LIMIT) end(3, "HANG: the soak ran 180 s past its end (a modal loop that never ended?)");
        }
    }
    [[noreturn]] void end(int code, const char* verdict) {
        report(code == 4, verdict);
        TerminateProcess(GetCurrentProcess(), code);
        std::abort();
    }

    const AnswerProbe& probe_;
    Clock::time_point end_;
    std::atomic<bool> stop_{false};
    std::thread thread_;
};

std::mt19937 rng(static_cast<unsigned>(GetTickCount()));  // host thread only
int pick(int n) { return n <= 0 ? 0 : static_cast<int>(rng() % static_cast<unsigned>(n)); }
bool chance(int percent) { return pick(100) < percent; }
int between(int lo, int hi) { return lo + pick(hi - lo + 1); }

// ---- ending menus and dialogs ----

struct ModalCounts {
    std::map<std::string, int> dialogs;  // by caption
    int menus = 0, menuChoices = 0;
};

struct WindowSearch {
    const char* className;
    DWORD pid;
    std::vector<HWND> found;
};

BOOL CALLBACK collectProcessWindow(HWND window, LPARAM param) {
    auto* s = reinterpret_cast<WindowSearch*>(param);
    DWORD pid = 0;
    GetWindowThreadProcessId(window, &pid);
    char name[64] = {};
    GetClassNameA(window, name, sizeof name);
    if (pid == s->pid && std::string(name) == s->className && IsWindowVisible(window)) s->found.push_back(window);
    return TRUE;
}

// The visible top-level windows of this process with the given class, on
// any thread (the password prompt runs on the fetch worker's).
std::vector<HWND> processWindows(const char* className) {
    WindowSearch search{className, GetCurrentProcessId(), {}};
    EnumWindows(collectProcessWindow, reinterpret_cast<LPARAM>(&search));
    return search.found;
}

void postKey(HWND window, WPARAM key, int times = 1) {
    for (int i = 0; i < times; ++i) {
        PostMessageA(window, WM_KEYDOWN, key, 1);
        PostMessageA(window, WM_KEYUP, key, 0xC0000001);
    }
}

// Every 30 ms on the player's thread, inside modal loops too: each menu and
// dialog gets a random life of 0.1 to 1.5 s, then is ended as a user would:
// a menu by choosing an entry or cancelling, a dialog by filling it in and
// pressing OK or Cancel. One that does not go is pressed again harder.
class ModalCloser {
public:
    explicit ModalCloser(HWND timerWindow) : timer_(timerWindow, [this] { return step(); }) {}
    const ModalCounts& counts() const { return counts_; }
    std::size_t open() const { return seen_.size(); }

private:
    struct Seen {
        Clock::time_point due;
        int tries = 0;
    };

    bool step() {
        const auto now = Clock::now();
        std::set<HWND> present;
        for (HWND menu : threadWindows("#32768")) {
            present.insert(menu);
            Seen& s = track(menu, "menu");
            if (now < s.due) continue;
            endMenu(menu, s);
            s.due = now + 1500ms;
        }
        for (HWND dialog : processWindows("#32770")) {
            present.insert(dialog);
            Seen& s = track(dialog, textOf(dialog));
            if (now < s.due) continue;
            endDialog(dialog, s);
            s.due = now + 1000ms;
        }
        for (auto it = seen_.begin(); it != seen_.end();)
            it = present.count(it->first) ? std::next(it) : seen_.erase(it);
        return false;  // runs for the whole soak
    }

    Seen& track(HWND window, const std::string& what) {
        auto [it, fresh] = seen_.try_emplace(window);
        if (fresh) {
            it->second.due = Clock::now() + std::chrono::milliseconds(between(100, 1500));
            if (what == "menu")
                ++counts_.menus;
            else
                ++counts_.dialogs[what];
        }
        return it->second;
    }

    void endMenu(HWND window, Seen& s) {
        auto menu = reinterpret_cast<HMENU>(SendMessageA(window, MN_GETHMENU_MESSAGE, 0, 0));
        if (s.tries++ > 0 || !menu || chance(25)) {
            EndMenu();
            return;
        }
        // A random entry: the keyboard path to it, as the user would go.
        std::vector<MenuEntry> items = readMenu(menu);
        std::vector<int> path;
        const std::vector<MenuEntry>* level = &items;
        while (true) {
            std::vector<int> selectable;
            for (std::size_t i = 0; i < level->size(); ++i)
                if (!(*level)[i].separator) selectable.push_back(static_cast<int>(i));
            if (selectable.empty()) break;
            // Far down a long sub-menu the keys take long; the first entries will do.
            const int choice = pick(std::min<int>(static_cast<int>(selectable.size()), 40));
            path.push_back(choice);
            const MenuEntry& entry = (*level)[selectable[choice]];
            if (entry.submenu.empty()) break;
            level = &entry.submenu;
        }
        if (path.empty()) {
            EndMenu();
            return;
        }
        for (std::size_t depth = 0; depth < path.size(); ++depth) {
            if (depth > 0) postKey(window, VK_RIGHT);
            postKey(window, VK_DOWN, path[depth] + (depth == 0 ? 1 : 0));
        }
        PostMessageA(window, WM_CHAR, '\r', 1);
        ++counts_.menuChoices;
    }

    void endDialog(HWND dialog, Seen& s) {
        const std::string caption = textOf(dialog);
        const int tries = s.tries++;
        if (tries >= 3) {
            PostMessageA(dialog, WM_CLOSE, 0, 0);
            return;
        }
        if (tries > 0) {
            PostMessageA(dialog, WM_COMMAND, tries == 1 ? IDOK : IDCANCEL, 0);
            return;
        }
        if (caption == "Password not recognised") {
            static const char* typed[] = {"sesame", "sesame", "wrong", ""};
            SetDlgItemTextA(dialog, PASSWORD_EDIT, typed[pick(4)]);
            PostMessageA(dialog, WM_COMMAND, chance(70) ? IDOK : IDCANCEL, 0);
        } else if (caption == "Selvix Vorov Configuration") {
            // Now and then a setting changes, and OK restarts the node.
            if (chance(30)) {
                HWND box = GetDlgItem(dialog, CONFIG_SELF_IN_SUPER_LIST);
                const bool on = IsDlgButtonChecked(dialog, CONFIG_SELF_IN_SUPER_LIST) == BST_CHECKED;
                CheckDlgButton(dialog, CONFIG_SELF_IN_SUPER_LIST, on ? BST_UNCHECKED : BST_CHECKED);
                PostMessageA(dialog, WM_COMMAND, MAKEWPARAM(CONFIG_SELF_IN_SUPER_LIST, BN_CLICKED),
                             reinterpret_cast<LPARAM>(box));
            }
            PostMessageA(dialog, WM_COMMAND, IDOK, 0);  // its only way out
        } else if (caption == "Vorov Playlist") {
            SetDlgItemTextA(dialog, PLAYLIST_NAME, ("Soak " + std::to_string(pick(1000))).c_str());
            PostMessageA(dialog, WM_COMMAND, chance(60) ? IDOK : IDCANCEL, 0);
        } else {
            // Details, About, the notices, and anything new.
            PostMessageA(dialog, WM_COMMAND, chance(50) ? IDOK : IDCANCEL, 0);
        }
    }

    std::map<HWND, Seen> seen_;
    ModalCounts counts_;
    TimerProbe timer_;
};

// ---- the user ----

struct ViewStats {
    int opens = 0, withRows = 0;
    double firstRowsMs = -1;     // the quickest
    double longestEmptyMs = 0;   // the longest a view stayed open without rows
    std::string emptyStatus;     // its status then
    std::string lastStatus;
};

class User {
public:
    User(StandInHost& host, PluginLibrary& plugin, int root) : host_(host), plugin_(plugin), root_(root) {
        host_.onSelect = [this](int id) { openView(id); };
    }
    ~User() { host_.onSelect = nullptr; }

    void act() {
        struct Action {
            const char* name;
            int weight;
            void (User::*run)();
        };
        static const Action actions[] = {
            {"select tree item", 18, &User::selectItem},  {"type a search", 14, &User::typeSearch},
            {"click a header", 10, &User::clickHeader},    {"play", 6, &User::play},
            {"enqueue", 6, &User::enqueue},                {"double-click", 4, &User::doubleClick},
            {"drag rows out", 8, &User::dragRows},         {"scroll", 8, &User::scroll},
            {"type to find", 4, &User::typeToFind},        {"list menu", 5, &User::listMenu},
            {"tree item menu", 10, &User::treeMenu},        {"configure", 3, &User::configure},
            {"root view Config", 3, &User::rootConfig},    {"Fetch Super-List", 3, &User::superList},
            {"drop on tree item", 2, &User::dropOnItem},   {"send to root view", 2, &User::sendTo},
            {"drag tree item out", 2, &User::dragTreeItem},
        };
        int total = 0;
        for (const Action& a : actions) total += a.weight;
        int r = pick(total);
        const Action* chosen = &actions[0];
        for (const Action& a : actions) {
            if (r < a.weight) {
                chosen = &a;
                break;
            }
            r -= a.weight;
        }
        const auto start = Clock::now();
        setDoing(std::string(chosen->name) + where());
        (this->*chosen->run)();
        setDoing("between actions" + where());
        const double took = msSince(start);
        auto& stat = actionStats_[chosen->name];
        ++stat.first;
        stat.second = std::max(stat.second, took);
        ++figures.actions;
    }

    // Notes what the open view shows; called between actions.
    void watchView() {
        setDoing("between actions" + where());
        if (!view_ || !IsWindow(view_)) return;
        ViewStats& stats = viewStats_[viewName_];
        const int rows = ListView_GetItemCount(list());
        if (rows > 0 && !sawRows_) {
            sawRows_ = true;
            ++stats.withRows;
            const double ms = msSince(opened_);
            if (stats.firstRowsMs < 0 || ms < stats.firstRowsMs) stats.firstRowsMs = ms;
        }
        stats.lastStatus = textOf(GetDlgItem(view_, STATUS));
        if (!sawRows_ && msSince(opened_) > stats.longestEmptyMs) {
            stats.longestEmptyMs = msSince(opened_);
            stats.emptyStatus = stats.lastStatus;
        }
    }

    void closeView() {
        if (view_ && IsWindow(view_)) DestroyWindow(view_);
        view_ = nullptr;
    }

    void printStats() const {
        std::printf("soak: actions (count, longest on the window thread):\n");
        for (const auto& [name, stat] : actionStats_)
            std::printf("soak:   %-20s %5d  %7.0f ms\n", name.c_str(), stat.first, stat.second);
        std::printf("soak: views (opens, opens that showed rows, quickest first rows, longest open without rows "
                    "and its status, last status):\n");
        for (const auto& [name, s] : viewStats_)
            std::printf("soak:   %-14s %4d %4d %7.0f ms %7.0f ms \"%s\"  \"%s\"\n", name.c_str(), s.opens, s.withRows,
                        s.firstRowsMs, s.longestEmptyMs, s.emptyStatus.c_str(), s.lastStatus.c_str());
    }

private:
    // The open view and its rows, for the slow answers.
    std::string where() const {
        if (!view_ || !IsWindow(view_)) return ", no view open";
        return ", view of " + viewName_ + " showing " + std::to_string(rowCount()) + " rows";
    }

    HWND list() const { return view_ ? GetDlgItem(view_, LIST) : nullptr; }
    int rowCount() const { return view_ ? ListView_GetItemCount(list()) : 0; }

    std::vector<int> serverItems() const {
        std::vector<int> ids;
        for (const auto& [id, entry] : host_.treeItems())
            if (entry.parent == root_) ids.push_back(id);
        return ids;
    }
    int randomItem() {
        std::vector<int> ids = serverItems();
        if (ids.empty() || chance(12)) return root_;
        return ids[pick(static_cast<int>(ids.size()))];
    }
    std::string titleOf(int id) const {
        auto it = host_.treeItems().find(id);
        return it == host_.treeItems().end() ? "?" : it->second.title;
    }

    // As the player: the old view goes, the item's view comes, filling the library window.
    void openView(int id) {
        closeView();
        view_ = reinterpret_cast<HWND>(
            plugin_.message(host::PM_VIEW_WANTED, id, reinterpret_cast<std::intptr_t>(host_.libraryWindow())));
        viewItem_ = id;
        viewName_ = id == root_ ? "(root)" : titleOf(id);
        opened_ = Clock::now();
        sawRows_ = false;
        ++viewStats_[viewName_].opens;
        if (!view_) return;
        RECT client;
        GetClientRect(host_.libraryWindow(), &client);
        MoveWindow(view_, 0, 0, client.right, client.bottom, TRUE);
        ShowWindow(view_, SW_SHOW);
    }

    void ensureView() {
        if (!view_ || !IsWindow(view_)) openView(randomItem());
    }

    void command(int control) {
        if (!view_) return;
        SendMessageA(view_, WM_COMMAND, MAKEWPARAM(control, BN_CLICKED),
                     reinterpret_cast<LPARAM>(GetDlgItem(view_, control)));
    }

    void notify(UINT code, int item = -1, int subItem = 0, POINT at = {}) {
        if (!view_) return;
        NMLISTVIEW note{};
        note.hdr.hwndFrom = list();
        note.hdr.idFrom = LIST;
        note.hdr.code = code;
        note.iItem = item;
        note.iSubItem = subItem;
        note.ptAction = at;
        SendMessageA(view_, WM_NOTIFY, LIST, reinterpret_cast<LPARAM>(&note));
    }

    // None, one, or a few random rows selected.
    void selectSome(int most) {
        HWND l = list();
        if (!l) return;
        ListView_SetItemState(l, -1, 0, LVIS_SELECTED);
        const int rows = rowCount();
        if (rows == 0) return;
        for (int i = 0, n = pick(most + 1); i < n; ++i) ListView_SetItemState(l, pick(rows), LVIS_SELECTED, LVIS_SELECTED);
    }

    void selectItem() { openView(randomItem()); }

    void typeSearch() {
        ensureView();
        static const char* words[] = {"love", "night", "the", "blue", "rain", "mö", "queen", "x",  "zz top",
                                      "\"part ii\"", "é", "fire road", "\"", "daft punk", "12", ""};
        HWND box = GetDlgItem(view_, SEARCH_BOX);
        if (!box) return;
        const std::string word = words[pick(static_cast<int>(std::size(words)))];
        if (chance(50)) {
            SetWindowTextA(box, word.c_str());
            return;
        }
        // Key by key, some keys inside the quiet time and some after it.
        for (std::size_t n = 1; n <= word.size(); ++n) {
            SetWindowTextA(box, word.substr(0, n).c_str());
            StandInHost::pumpFor(std::chrono::milliseconds(between(30, 220)));
            if (!view_ || !IsWindow(box)) return;
        }
    }

    void clickHeader() {
        ensureView();
        notify(LVN_COLUMNCLICK, -1, pick(4));
    }

    void play() {
        ensureView();
        selectSome(chance(50) ? 1 : 6);
        command(PLAY);
        host_.clearRecords();
    }

    void enqueue() {
        ensureView();
        selectSome(chance(50) ? 1 : 6);
        command(ENQUEUE);
        host_.clearRecords();
    }

    void doubleClick() {
        ensureView();
        selectSome(4);
        notify(chance(50) ? NM_DBLCLK : NM_RETURN, 0);
        host_.clearRecords();
    }

    // Rows dragged from the list and let go over the player's main window
    // (now and then over the view itself, where nothing must happen).
    void dragRows() {
        ensureView();
        if (!view_) return;
        selectSome(5);
        notify(LVN_BEGINDRAG, 0, 0);
        RECT main;
        GetWindowRect(host_.mainWindow(), &main);
        const bool outside = chance(80);
        for (int step = 0, steps = between(1, 6); step < steps && view_ && IsWindow(view_); ++step) {
            POINT at{between(main.left + 20, main.right - 20), between(main.top + 40, main.bottom - 20)};
            if (!outside || chance(30)) at = {between(0, 300), between(0, 300)};  // over the view, in its coordinates
            else ScreenToClient(view_, &at);
            SendMessageA(view_, WM_MOUSEMOVE, MK_LBUTTON, MAKELPARAM(at.x, at.y));
            StandInHost::pumpFor(std::chrono::milliseconds(between(10, 60)));
        }
        if (!view_ || !IsWindow(view_)) return;
        POINT end{(main.left + main.right) / 2, (main.top + main.bottom) / 2};
        if (outside)
            ScreenToClient(view_, &end);
        else
            end = {50, 50};
        SendMessageA(view_, WM_LBUTTONUP, 0, MAKELPARAM(end.x, end.y));
        if (GetCapture() == view_) ReleaseCapture();
        host_.clearRecords();
    }

    void scroll() {
        ensureView();
        const int rows = rowCount();
        if (rows > 0) ListView_EnsureVisible(list(), pick(rows), FALSE);
    }

    void typeToFind() {
        ensureView();
        if (HWND l = list()) SendMessageA(l, WM_CHAR, "abcdmostl"[pick(9)], 1);
    }

    void listMenu() {
        ensureView();
        selectSome(3);
        notify(NM_RCLICK, 0);
        host_.clearRecords();
    }

    void treeMenu() {
        const int id = randomItem();
        plugin_.message(host::PM_TREE_CLICK, id, 0, reinterpret_cast<std::intptr_t>(host_.mainWindow()));
        host_.clearRecords();
    }

    void configure() { plugin_.message(host::PM_CONFIGURE, reinterpret_cast<std::intptr_t>(host_.mainWindow())); }

    void rootConfig() {
        if (viewItem_ != root_ || !view_) openView(root_);
        command(CONFIG);
    }

    void superList() {
        if (viewItem_ != root_ || !view_) openView(root_);
        command(FETCH_SUPER_LIST);
    }

    void dropOnItem() {
        ItemListBuffer tracks({Track{"C:\\Soak\\one.mp3", "One", "Soak", "Soakers"},
                               Track{"C:\\Soak\\two.mp3", "Two", "Soak", "Soakers"}});
        const int id = randomItem();
        if (plugin_.message(host::PM_TREE_DROP, id, host::ITEM_RECORD_LIST, 0) == 1)
            plugin_.message(host::PM_TREE_DROP, id, host::ITEM_RECORD_LIST, reinterpret_cast<std::intptr_t>(tracks.list()));
    }

    void sendTo() {
        ItemListBuffer tracks({Track{"C:\\Soak\\sent.mp3", "Sent", "Soak", "Soakers"}});
        plugin_.message(host::PM_SEND_TO_CHOSEN, host::ITEM_RECORD_LIST, reinterpret_cast<std::intptr_t>(tracks.list()),
                        plugin_.messageProcValue());
    }

    // The open view's tree item dragged onto the player: every shown row
    // goes, and the stand-in player copies them all, so only short lists.
    void dragTreeItem() {
        if (!view_ || rowCount() > 20000) return;
        RECT main;
        GetWindowRect(host_.mainWindow(), &main);
        POINT at{(main.left + main.right) / 2, (main.top + main.bottom) / 2};
        int type = -1;
        if (plugin_.message(host::PM_TREE_DRAG, viewItem_, reinterpret_cast<std::intptr_t>(&at),
                            reinterpret_cast<std::intptr_t>(&type)) == 1)
            plugin_.message(host::PM_TREE_DRAG_DROP, viewItem_, reinterpret_cast<std::intptr_t>(&at));
        host_.clearRecords();
    }

    StandInHost& host_;
    PluginLibrary& plugin_;
    int root_;
    HWND view_ = nullptr;
    int viewItem_ = 0;
    std::string viewName_;
    Clock::time_point opened_;
    bool sawRows_ = false;
    std::map<std::string, ViewStats> viewStats_;
    std::map<std::string, std::pair<int, double>> actionStats_;
};

void removeNodeFiles(const std::string& folder) {
    for (const char* name : {"musiccache", "allowedfiles", "seedips.dat", "playlists.dat", "passwords", "svxshare.log"})
        DeleteFileA((folder + "\\" + name).c_str());
    WIN32_FIND_DATAA entry;
    HANDLE find = FindFirstFileA((folder + "\\*.pl").c_str(), &entry);
    if (find == INVALID_HANDLE_VALUE) return;
    do DeleteFileA((folder + "\\" + entry.cFileName).c_str());
    while (FindNextFileA(find, &entry));
    FindClose(find);
}

}  // namespace

int main(int argc, char** argv) {
    const int seconds = argc > 1 ? std::atoi(argv[1]) : 600;
    const int expectedPeers = argc > 2 ? std::atoi(argv[2]) : 20;
    SetUnhandledExceptionFilter(onCrash);
    std::set_terminate(onTerminate);
    std::signal(SIGABRT, onAbort);
    setvbuf(stdout, nullptr, _IOLBF, 0);
    std::printf("soak: %d s among %d peers\n", seconds, expectedPeers);
    InitCommonControls();

    // A player of our own with the plug-in in it; the node's files are those
    // of an executable not named winamp.exe, under C:\, cleared first.
    WinTempDir temp;
    const std::string ini = temp.file("player.ini");
    WritePrivateProfileStringA("SelvixShare", "friendlyname", "plugin_soak", ini.c_str());
    removeNodeFiles("C:");
    StandInHost host;
    host.setSettingsFile(ini);
    host.setKeepPlayedRows(false);
    host.setDatabase({Track{"C:\\Soak\\one.mp3", "One", "Soakers", "Soak"},
                      Track{"C:\\Soak\\two.mp3", "Two", "Soakers", "Soak"}});
    host.show();
    PluginLibrary plugin(pluginPath());
    plugin.attach(host);
    if (plugin.init() != 0) {
        report(false, "the plug-in did not start");
        return 1;
    }
    const auto root = host.findTreeItem("Selvix Vorov", 0);
    if (!root) {
        report(false, "no root tree item");
        return 1;
    }

    setDoing("waiting for the peers");
    AnswerProbe probe(host.mainWindow());
    // The peers come as the plug-in hears their datagrams (the huge one once its list is built).
    const auto waitStart = Clock::now();
    auto servers = [&] {
        int n = 0;
        for (const auto& [id, entry] : host.treeItems()) n += entry.parent == *root;
        return n;
    };
    StandInHost::pumpUntil([&] { return servers() >= expectedPeers; }, 90s);
    std::printf("soak: %d of %d peers are tree items after %.0f ms\n", servers(), expectedPeers, msSince(waitStart));

    const auto start = Clock::now();
    const auto end = start + std::chrono::seconds(seconds);
    Watchdog watchdog(probe, end);
    int mostServers = servers();
    {
        ModalCloser closer(host.mainWindow());
        User user(host, plugin, *root);
        auto nextNote = start + 60s;
        while (Clock::now() < end) {
            user.act();
            for (auto pause = Clock::now() + std::chrono::milliseconds(between(80, 400)); Clock::now() < pause;) {
                StandInHost::pumpFor(40ms);
                user.watchView();
            }
            mostServers = std::max(mostServers, servers());
            figures.elapsedS = msSince(start) / 1000.0;
            if (Clock::now() >= nextNote) {
                std::printf("soak: %.0f s: %d actions, %d tree items, longest answer %.0f ms, peak %.0f MiB\n",
                            msSince(start) / 1000.0, figures.actions.load(), servers(), figures.longestAnswerMs.load(),
                            mib(figures.peakWorkingSet.load()));
                nextNote += 60s;
            }
        }
        // The player closes its view before it quits the plug-in; a password
        // prompt on the fetch worker's thread, or a fetch, may still be open.
        user.closeView();
        user.printStats();
        std::printf("soak: tree items: at most %d of %d peers at once\n", mostServers, expectedPeers);
        std::printf("soak: menus %d (an entry chosen in %d); dialogs:", closer.counts().menus, closer.counts().menuChoices);
        for (const auto& [caption, n] : closer.counts().dialogs) std::printf(" \"%s\" %d;", caption.c_str(), n);
        std::printf("\n");
    }

    // Quit, whatever is still in flight.
    setDoing("quit");
    const auto quitting = Clock::now();
    figures.quitStart = quitting.time_since_epoch().count();
    figures.quitStarted = true;
    plugin.quit();
    figures.quitMs = msSince(quitting);
    figures.quitFinished = true;
    plugin.unload();
    report(true, "the soak ran to its end");
    return 0;
}
