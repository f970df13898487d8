#pragma once
// The stand-in host: a small program of ours in the place of the media
// player. It owns a main window and a library window that answer the
// player's messages as the plug-in relies on them, keeps what the plug-in
// hands over (tree items, send-to entries, drags, drops, plays) so tests can
// assert on it, and serves a media database that a test fills.
//
// Threads: everything here belongs to the thread that constructed the host
// (the test thread), which is also the player's window thread. The plug-in's
// own threads reach the host only by SendMessage, which Windows delivers on
// that thread while it pumps messages, so a test that waits for the plug-in
// must wait with pumpUntil().
#include <windows.h>

#include <chrono>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <ostream>
#include <string>
#include <utility>
#include <vector>

#include "ui/HostInterface.h"

namespace svx::wintest {

// One library record with owned texts; an absent text is nullopt, as a null
// pointer in the player's record.
struct Track {
    std::optional<std::string> fileName{}, title{}, album{}, artist{}, comment{}, genre{};
    int year = 0;
    int track = 0;
    int length = 0;

    bool operator==(const Track&) const = default;
};

void PrintTo(const Track& t, std::ostream* os);

// Deep copy of a HostItemList; an empty vector for a null list.
std::vector<Track> copyItemList(const host::HostItemList* list);

// A HostItemList the host or a test hands to the plug-in, owning its texts.
class ItemListBuffer {
public:
    explicit ItemListBuffer(const std::vector<Track>& tracks);
    ItemListBuffer(const ItemListBuffer&) = delete;
    ItemListBuffer& operator=(const ItemListBuffer&) = delete;
    host::HostItemList* list() { return &list_; }

private:
    std::vector<std::string> texts_;  // stable: reserved before any pointer is taken
    std::vector<host::HostItemRecord> records_;
    host::HostItemList list_{};
};

struct TreeEntry {
    int parent = 0;
    std::string title;
    int hasChildren = 0;
};

struct SendToRecord {
    std::string description;
    std::intptr_t context = 0;
    std::intptr_t userValue = 0;
};

// A drag-feedback or drop request as it arrived.
struct DropRecord {
    int type = -1;
    bool hasData = false;
    std::vector<Track> rows;
    int x = 0, y = 0, flags = 0;
};

// The skin a skinned stand-in offers: colour 0 (backgrounds), colour 1
// (text), the brush its message pre-handler answers colour requests with,
// and what the plug-in asked of it.
inline constexpr COLORREF SKIN_BACKGROUND = RGB(0x20, 0x40, 0x60);
inline constexpr COLORREF SKIN_TEXT = RGB(0xF0, 0xE0, 0x10);
inline constexpr COLORREF SKIN_DIALOG = RGB(0x30, 0x50, 0x70);
struct SkinRecord {
    int functionAsks = 0;       // 0x600 requests
    int preHandlerCalls = 0;
    int colourRequestsAnswered = 0;  // WM_CTLCOLOR* the pre-handler answered
    int borderPaints = 0;
    int resizeSetUps = 0;
    int resizeApplies = 0;
    int fontAsks = 0;
    std::vector<HWND> skinnedLists;       // 0x500
    std::vector<LRESULT> releasedHandles;  // 0x501
};

struct PlayRecord {
    int type = -1;
    std::vector<Track> rows;
    int enqueue = 0;
};

class StandInHost {
public:
    // Creates both windows on the calling thread; they stay hidden until show().
    StandInHost();
    ~StandInHost();
    StandInHost(const StandInHost&) = delete;
    StandInHost& operator=(const StandInHost&) = delete;

    HWND mainWindow() const { return main_; }
    HWND libraryWindow() const { return library_; }
    // Shows both windows at fixed places (GUI tests).
    void show();

    // ---- what the host answers ----
    void setSettingsFile(std::string path) { settingsFile_ = std::move(path); }
    void setMetadata(const std::string& fileName, const std::string& key, std::string value);
    void setDatabase(std::vector<Track> tracks) { database_ = std::move(tracks); }
    void setDropResult(int result) { dropResult_ = result; }
    // Offers the skin functions of the host interface (message 0x1400 with
    // lparam 0x600, wparam 1, 2, 3, 32, 33, 66) and skin handles for list
    // views (0x500, 0x501); an unskinned host answers 0 to all.
    void enableSkin(bool on) { skinned_ = on; }
    static const SkinRecord& skin();
    // Called inside the host's handling of "select tree item", as a player
    // opening the item's view would; none by default.
    std::function<void(int id)> onSelect;
    // Called inside the host's handling of a play request, while the
    // plug-in's records are in the player's hands; none by default.
    std::function<void()> onPlay;
    // Whether plays keep a copy of their rows (on by default); a benchmark
    // turns it off so as to measure only what the plug-in holds.
    void setKeepPlayedRows(bool keep) { keepPlayedRows_ = keep; }

    // ---- what the plug-in did (read on the host thread) ----
    const std::map<int, TreeEntry>& treeItems() const { return tree_; }
    // The id of the live tree item with this title and parent, if any.
    std::optional<int> findTreeItem(const std::string& title, std::optional<int> parent = {}) const;
    // In order: "add ID TITLE", "delete ID", "select ID", "unknown lparam N", "bad free".
    const std::vector<std::string>& events() const { return events_; }
    const std::vector<SendToRecord>& sendToEntries() const { return sendTo_; }
    const std::vector<DropRecord>& dragFeedback() const { return dragFeedback_; }
    const std::vector<DropRecord>& drops() const { return drops_; }
    const std::vector<PlayRecord>& plays() const { return plays_; }
    // Rows in the last play request, kept or not.
    std::size_t playedRowCount() const { return playedRows_; }
    int settingsFileAsks() const { return settingsAsks_; }
    const std::vector<std::string>& queryTexts() const { return queryTexts_; }
    const std::vector<int>& queryLimits() const { return queryLimits_; }
    int queryFrees() const { return queryFrees_; }
    // Query results handed out and not yet freed.
    int openQueries() const { return static_cast<int>(openResults_.size()); }
    void clearRecords();

    // Pumps this thread's messages until `pred` holds or `timeout` passes;
    // returns the last value of `pred`.
    static bool pumpUntil(const std::function<bool()>& pred, std::chrono::milliseconds timeout);
    // Pumps for the whole duration.
    static void pumpFor(std::chrono::milliseconds duration);

private:
    static LRESULT CALLBACK mainProc(HWND, UINT, WPARAM, LPARAM);
    static LRESULT CALLBACK libraryProc(HWND, UINT, WPARAM, LPARAM);
    LRESULT onMain(WPARAM w, LPARAM l);
    LRESULT onLibrary(WPARAM w, LPARAM l);
    LRESULT answerQuery(host::DatabaseQuery* query);
    void freeQuery(host::DatabaseQuery* query);

    HWND main_ = nullptr;
    HWND library_ = nullptr;

    std::string settingsFile_;
    std::map<std::pair<std::string, std::string>, std::string> metadata_;
    std::vector<Track> database_;
    int dropResult_ = 1;
    bool skinned_ = false;

    int nextTreeId_ = 1001;  // far from 0, so a forgotten fill-in shows
    std::map<int, TreeEntry> tree_;
    std::vector<std::string> events_;
    std::vector<SendToRecord> sendTo_;
    std::vector<DropRecord> dragFeedback_, drops_;
    std::vector<PlayRecord> plays_;
    bool keepPlayedRows_ = true;
    std::size_t playedRows_ = 0;
    int settingsAsks_ = 0;
    std::vector<std::string> queryTexts_;
    std::vector<int> queryLimits_;
    int queryFrees_ = 0;
    // Result arrays handed out, by their address, until freed.
    std::map<const host::HostItemRecord*, std::unique_ptr<ItemListBuffer>> openResults_;
};

}  // namespace svx::wintest
