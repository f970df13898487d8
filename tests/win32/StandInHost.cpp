/*
 * Stands in for the media player: it registers two window classes, creates a main and a library
 * window, and stores the host object in each window's user data so that the static window
 * procedures can hand the player's private message to onMain() or onLibrary(). Those handlers
 * answer requests from settings, metadata, the database and the drop result a test set, and append
 * what the plug-in sent to the host's record lists. Skin functions are plain file-level functions
 * whose addresses the library window hands out, with one process-wide record and set of GDI
 * objects. Query results stay owned by the host, keyed by their record array, until the plug-in
 * frees them; pumpUntil() is what lets messages from the plug-in's threads be delivered.
 */
#include "StandInHost.h"

#include <algorithm>
#include <cstring>
#include <stdexcept>

namespace svx::wintest {

namespace {

constexpr char MAIN_CLASS[] = "SvxStandInMain";
constexpr char LIBRARY_CLASS[] = "SvxStandInLibrary";

// A null pointer becomes nullopt, so an absent text and an empty one stay distinct in a Track.
std::optional<std::string> copyText(const char* text) {
    if (!text) return std::nullopt;
    return std::string(text);
}

// Null before the constructor stores the host and after the destructor clears it; the window
// procedures then fall through to DefWindowProcA.
StandInHost* hostOf(HWND window) { return reinterpret_cast<StandInHost*>(GetWindowLongPtrA(window, GWLP_USERDATA)); }

// hasData tells a null list from an empty one, which copyItemList alone does not; the rows are a
// deep copy, so the record outlives the plug-in's request.
DropRecord copyDrop(const host::DropRequest& request) {
    DropRecord record;
    record.type = request.type;
    record.hasData = request.data != nullptr;
    record.rows = copyItemList(request.data);
    record.x = request.x;
    record.y = request.y;
    record.flags = request.flags;
    return record;
}

void registerClass(const char* name, WNDPROC proc) {
    WNDCLASSA wc{};
    wc.lpfnWndProc = proc;
    wc.hInstance = GetModuleHandleA(nullptr);
    wc.lpszClassName = name;
    wc.hCursor = LoadCursor(nullptr, IDC_ARROW);
    // COLOR_WINDOW + 1 is the Win32 way of naming a system colour as a class background brush.
    wc.hbrBackground = reinterpret_cast<HBRUSH>(COLOR_WINDOW + 1);
    // A second host in the same process finds the class registered already.
    if (!RegisterClassA(&wc) && GetLastError() != ERROR_CLASS_ALREADY_EXISTS)
        throw std::runtime_error("RegisterClassA failed");
}

// ---- the skin functions, as plain functions the plug-in calls ----
// One skin per process, as the player has one.
SkinRecord skinRecord;
// The brush and font are created on first use and kept for the life of the process.
HBRUSH dialogBrush = nullptr;
HFONT skinFont = nullptr;
// Handles for skinned list views are pre-incremented from this value, so the first is 0x5001 and
// each later one differs.
LRESULT nextSkinHandle = 0x5000;

// Index 1 gets the text colour; any other index, 0 included, gets the background colour.
int skinColour(int index) { return static_cast<int>(index == 1 ? SKIN_TEXT : SKIN_BACKGROUND); }

// Every call is counted; only the three colour messages are answered, and any other message gets
// 0.
LRESULT skinPreHandler(HWND, UINT message, WPARAM wparam, LPARAM) {
    ++skinRecord.preHandlerCalls;
    switch (message) {
        case WM_CTLCOLORDLG:
        case WM_CTLCOLORSTATIC:
        case WM_CTLCOLOREDIT: {
            auto dc = reinterpret_cast<HDC>(wparam);
            SetTextColor(dc, SKIN_TEXT);
            SetBkColor(dc, SKIN_DIALOG);
            if (!dialogBrush) dialogBrush = CreateSolidBrush(SKIN_DIALOG);
            ++skinRecord.colourRequestsAnswered;
            return reinterpret_cast<LRESULT>(dialogBrush);
        }
        default:
            return 0;
    }
}

// {control id | 0x10000, ...}: a frame in the text colour around each.
void skinBorderPainter(HWND window, int* entries, int count) {
    ++skinRecord.borderPaints;
    HDC dc = GetDC(window);
    HBRUSH frame = CreateSolidBrush(SKIN_TEXT);
    for (int i = 0; i < count; ++i) {
        // Only the low 16 bits name the control: an entry of 0x10000 | 1001 frames control 1001.
        HWND control = GetDlgItem(window, entries[i] & 0xFFFF);
        if (!control) continue;
        RECT r;
        GetWindowRect(control, &r);
        // With a null source window, MapWindowPoints turns the control's screen rectangle, taken
        // as two points, into the dialog's client coordinates.
        MapWindowPoints(nullptr, window, reinterpret_cast<POINT*>(&r), 2);
        InflateRect(&r, 1, 1);
        FrameRect(dc, &r, frame);
    }
    DeleteObject(frame);
    ReleaseDC(window, dc);
}

// {control id, anchor flags, rectangle}, as the plug-in lays them out.
struct SkinResizeEntry {
    int controlId;
    int anchors;
    RECT rect;
};
// Per window, the client size at set-up; apply measures the growth from it.
std::map<HWND, SIZE> resizeOrigins;

void skinResizeSetUp(HWND window, SkinResizeEntry* table, int count) {
    ++skinRecord.resizeSetUps;
    RECT client;
    GetClientRect(window, &client);
    // The control rectangles are written back into the plug-in's own table, which apply later
    // reads.
    resizeOrigins[window] = {client.right, client.bottom};
    for (int i = 0; i < count; ++i) {
        HWND control = GetDlgItem(window, table[i].controlId);
        if (!control) continue;
        GetWindowRect(control, &table[i].rect);
        MapWindowPoints(nullptr, window, reinterpret_cast<POINT*>(&table[i].rect), 2);
    }
}

void skinResizeApply(HWND window, SkinResizeEntry* table, int count) {
    ++skinRecord.resizeApplies;
    RECT client;
    GetClientRect(window, &client);
    // For a window never set up, operator[] inserts a zero size, so the whole client size counts
    // as growth.
    const SIZE origin = resizeOrigins[window];
    const int dx = client.right - origin.cx, dy = client.bottom - origin.cy;
    for (int i = 0; i < count; ++i) {
        HWND control = GetDlgItem(window, table[i].controlId);
        if (!control) continue;
        RECT r = table[i].rect;
        // Example: a client grown from 400x300 to 500x340 gives dx 100 and dy 40; anchors 0x1010
        // move both left and right by 100, so the control slides right at its width, while 0x0010
        // alone widens it by 100.
        if (table[i].anchors & 0x1000) r.left += dx;
        if (table[i].anchors & 0x0100) r.top += dy;
        if (table[i].anchors & 0x0010) r.right += dx;
        if (table[i].anchors & 0x0001) r.bottom += dy;
        // Each apply starts from the set-up rectangle plus the total growth, so repeated applies
        // do not add up.
        SetWindowPos(control, nullptr, r.left, r.top, r.right - r.left, r.bottom - r.top, SWP_NOZORDER);
    }
}

HFONT skinFontFunction() {
    ++skinRecord.fontAsks;
    // A negative height asks GDI for a character height of 13 logical units rather than a cell
    // height.
    if (!skinFont)
        skinFont = CreateFontA(-13, 0, 0, 0, FW_BOLD, 0, 0, 0, DEFAULT_CHARSET, 0, 0, 0, 0, "Tahoma");
    return skinFont;
}

// Returns the functions' addresses for the plug-in to cast and call; any unknown number gets 0.
LRESULT skinFunction(WPARAM number) {
    ++skinRecord.functionAsks;
    switch (number) {
        case 1: return reinterpret_cast<LRESULT>(&skinColour);
        case 2: return reinterpret_cast<LRESULT>(&skinPreHandler);
        case 3: return reinterpret_cast<LRESULT>(&skinBorderPainter);
        case 32: return reinterpret_cast<LRESULT>(&skinResizeSetUp);
        case 33: return reinterpret_cast<LRESULT>(&skinResizeApply);
        case 66: return reinterpret_cast<LRESULT>(&skinFontFunction);
        default: return 0;
    }
}

}  // namespace

// The skin record is file-level, so every host in the process reports the same one.
const SkinRecord& StandInHost::skin() { return skinRecord; }

void PrintTo(const Track& t, std::ostream* os) {
    // Present texts are quoted and absent ones print as null, so a failed comparison shows empty
    // and missing apart.
    auto text = [](const std::optional<std::string>& s) { return s ? "\"" + *s + "\"" : std::string("null"); };
    *os << "{file " << text(t.fileName) << ", title " << text(t.title) << ", album " << text(t.album)
        << ", artist " << text(t.artist) << ", comment " << text(t.comment) << ", genre " << text(t.genre)
        << ", year " << t.year << ", track " << t.track << ", length " << t.length << "}";
}

std::vector<Track> copyItemList(const host::HostItemList* list) {
    std::vector<Track> rows;
    // A null list or a null item array both give an empty vector.
    if (!list || !list->items) return rows;
    for (int i = 0; i < list->count; ++i) {
        const host::HostItemRecord& r = list->items[i];
        Track t;
        t.fileName = copyText(r.fileName);
        t.title = copyText(r.title);
        t.album = copyText(r.album);
        t.artist = copyText(r.artist);
        t.comment = copyText(r.comment);
        t.genre = copyText(r.genre);
        t.year = r.year;
        t.track = r.track;
        t.length = r.length;
        rows.push_back(std::move(t));
    }
    return rows;
}

ItemListBuffer::ItemListBuffer(const std::vector<Track>& tracks) {
    // Every pointer below points into texts_, so it must never reallocate.
    texts_.reserve(tracks.size() * 6);
    // At least one slot, so allocated below is 1 or more even for an empty list.
    records_.reserve(std::max<std::size_t>(tracks.size(), 1));
    auto keep = [this](const std::optional<std::string>& text) -> char* {
        if (!text) return nullptr;
        texts_.push_back(*text);
        return texts_.back().data();
    };
    for (const Track& t : tracks) {
        host::HostItemRecord r{};
        r.fileName = keep(t.fileName);
        r.title = keep(t.title);
        r.album = keep(t.album);
        r.artist = keep(t.artist);
        r.comment = keep(t.comment);
        r.genre = keep(t.genre);
        r.year = t.year;
        r.track = t.track;
        r.length = t.length;
        records_.push_back(r);
    }
    list_.items = records_.data();
    list_.count = static_cast<int>(records_.size());
    // allocated reports the capacity, which can exceed count.
    list_.allocated = static_cast<int>(records_.capacity());
}

StandInHost::StandInHost() {
    registerClass(MAIN_CLASS, mainProc);
    registerClass(LIBRARY_CLASS, libraryProc);
    HINSTANCE instance = GetModuleHandleA(nullptr);
    // Both windows are created without WS_VISIBLE; the library window sits at x 420, to the right
    // of the 400-wide main window.
    main_ = CreateWindowExA(0, MAIN_CLASS, "Stand-in player", WS_OVERLAPPEDWINDOW, 0, 0, 400, 300, nullptr,
                            nullptr, instance, nullptr);
    library_ = CreateWindowExA(0, LIBRARY_CLASS, "Stand-in library", WS_OVERLAPPEDWINDOW | WS_CLIPCHILDREN, 420,
                               0, 600, 500, nullptr, nullptr, instance, nullptr);
    if (!main_ || !library_) throw std::runtime_error("the host windows could not be created");
    // The host pointer is stored only after creation, so messages sent during CreateWindowExA find
    // no host and go to DefWindowProcA.
    SetWindowLongPtrA(main_, GWLP_USERDATA, reinterpret_cast<LONG_PTR>(this));
    SetWindowLongPtrA(library_, GWLP_USERDATA, reinterpret_cast<LONG_PTR>(this));
}

StandInHost::~StandInHost() {
    // Cleared first, so that nothing the plug-in still sends reaches a host being torn down.
    SetWindowLongPtrA(main_, GWLP_USERDATA, 0);
    SetWindowLongPtrA(library_, GWLP_USERDATA, 0);
    DestroyWindow(library_);
    DestroyWindow(main_);
}

void StandInHost::show() {
    ShowWindow(main_, SW_SHOWNOACTIVATE);
    ShowWindow(library_, SW_SHOW);
    UpdateWindow(main_);
    UpdateWindow(library_);
    // Pumping lets the show and paint messages be handled before the test goes on.
    pumpFor(std::chrono::milliseconds(50));
}

void StandInHost::setMetadata(const std::string& fileName, const std::string& key, std::string value) {
    metadata_[{fileName, key}] = std::move(value);
}

std::optional<int> StandInHost::findTreeItem(const std::string& title, std::optional<int> parent) const {
    // The first match in ascending id order wins; without a parent, any parent matches.
    for (const auto& [id, entry] : tree_) {
        if (entry.title == title && (!parent || entry.parent == *parent)) return id;
    }
    return std::nullopt;
}

// Only the record lists and counters are cleared: tree items, open query results, the skin record
// and what the host answers are kept.
void StandInHost::clearRecords() {
    events_.clear();
    sendTo_.clear();
    dragFeedback_.clear();
    drops_.clear();
    plays_.clear();
    settingsAsks_ = 0;
    queryTexts_.clear();
    queryLimits_.clear();
    queryFrees_ = 0;
}

LRESULT CALLBACK StandInHost::mainProc(HWND window, UINT message, WPARAM w, LPARAM l) {
    StandInHost* host = hostOf(window);
    if (host && message == host::MAIN_MESSAGE) return host->onMain(w, l);
    return DefWindowProcA(window, message, w, l);
}

LRESULT CALLBACK StandInHost::libraryProc(HWND window, UINT message, WPARAM w, LPARAM l) {
    StandInHost* host = hostOf(window);
    if (host && message == host::LIBRARY_MESSAGE) return host->onLibrary(w, l);
    return DefWindowProcA(window, message, w, l);
}

LRESULT StandInHost::onMain(WPARAM w, LPARAM l) {
    if (l == host::MAIN_SETTINGS_FILE) {
        ++settingsAsks_;
        // The pointer is into settingsFile_ and holds until setSettingsFile replaces it.
        return reinterpret_cast<LRESULT>(settingsFile_.c_str());
    }
    if (l == host::MAIN_FILE_METADATA) {
        auto* request = reinterpret_cast<host::MetadataRequest*>(w);
        if (!request || !request->buffer || request->bufferSize <= 0) return 0;
        // The buffer is emptied first, so every later miss leaves an empty string.
        request->buffer[0] = '\0';
        if (!request->fileName || !request->key) return 0;
        auto it = metadata_.find({request->fileName, request->key});
        if (it == metadata_.end()) return 0;
        // Truncates to fit: a 10-character value and a bufferSize of 4 copy 3 characters plus the
        // NUL and still return 1.
        std::size_t n = std::min<std::size_t>(it->second.size(), request->bufferSize - 1);
        std::memcpy(request->buffer, it->second.data(), n);
        request->buffer[n] = '\0';
        return 1;
    }
    events_.push_back("unknown main lparam " + std::to_string(l));
    return 0;
}

LRESULT StandInHost::onLibrary(WPARAM w, LPARAM l) {
    switch (l) {
    case host::LIB_ADD_TREE_ITEM: {
        auto* item = reinterpret_cast<host::TreeItem*>(w);
        if (!item) return 0;
        // Ids start at 1001 and only grow, so a deleted id is never handed out again.
        int id = nextTreeId_++;
        tree_[id] = TreeEntry{item->parentId, item->title ? item->title : "", item->hasChildren};
        // The id is written back into the caller's item as well as returned.
        item->id = id;
        events_.push_back("add " + std::to_string(id) + " " + tree_[id].title);
        return id;
    }
    case host::LIB_DELETE_TREE_ITEM: {
        int id = static_cast<int>(w);
        // Deleting an id the host never gave, or already deleted, is recorded as "delete unknown".
        events_.push_back(tree_.erase(id) ? "delete " + std::to_string(id) : "delete unknown " + std::to_string(id));
        return 0;
    }
    case host::LIB_SELECT_TREE_ITEM: {
        int id = static_cast<int>(w);
        events_.push_back("select " + std::to_string(id));
        // The callback runs inside this message, before the plug-in's send returns.
        if (onSelect) onSelect(id);
        return 0;
    }
    case host::LIB_ADD_SEND_TO: {
        auto* entry = reinterpret_cast<host::SendToEntry*>(w);
        if (entry)
            sendTo_.push_back({entry->description ? entry->description : "", entry->context, entry->userValue});
        return 0;
    }
    case host::LIB_DRAG_FEEDBACK:
        if (w) {
            auto* request = reinterpret_cast<host::DropRequest*>(w);
            dragFeedback_.push_back(copyDrop(*request));
            // The answer to "would a drop here be taken?", as for the drop itself.
            request->result = dropResult_;
        }
        return 0;
    case host::LIB_DROP_ITEMS: {
        auto* request = reinterpret_cast<host::DropRequest*>(w);
        if (!request) return 0;
        drops_.push_back(copyDrop(*request));
        request->result = dropResult_;
        return 0;
    }
    case host::LIB_PLAY: {
        auto* request = reinterpret_cast<host::PlayRequest*>(w);
        if (!request) return 0;
        if (onPlay) onPlay();
        // A negative count is taken as 0 rows.
        playedRows_ = request->data ? static_cast<std::size_t>(std::max(request->data->count, 0)) : 0;
        plays_.push_back({request->type, keepPlayedRows_ ? copyItemList(request->data) : std::vector<Track>{},
                          request->enqueue});
        return 0;
    }
    case host::LIB_SKIN_LIST_VIEW:
        if (!skinned_) return 0;  // an unskinned player: the plug-in keeps the system's look
        skinRecord.skinnedLists.push_back(reinterpret_cast<HWND>(w));
        return ++nextSkinHandle;
    case host::LIB_UNSKIN_LIST_VIEW:
        // Released handles are recorded only while the skin is enabled.
        if (skinned_) skinRecord.releasedHandles.push_back(static_cast<LRESULT>(w));
        return 0;
    case host::LIB_SKIN_FUNCTION:
        return skinned_ ? skinFunction(w) : 0;
    case host::LIB_QUERY:
        return answerQuery(reinterpret_cast<host::DatabaseQuery*>(w));
    case host::LIB_FREE_QUERY:
        freeQuery(reinterpret_cast<host::DatabaseQuery*>(w));
        return 0;
    default:
        events_.push_back("unknown lparam " + std::to_string(l));
        return 0;
    }
}

LRESULT StandInHost::answerQuery(host::DatabaseQuery* query) {
    if (!query) return 0;
    queryTexts_.push_back(query->query ? query->query : "(null)");
    queryLimits_.push_back(query->maxResults);
    // The database is copied and cut to maxResults when that is positive; 0 or less means all
    // rows, so 5 tracks with a limit of 2 give the first two.
    std::vector<Track> rows = database_;
    if (query->maxResults > 0 && rows.size() > static_cast<std::size_t>(query->maxResults))
        rows.resize(query->maxResults);
    auto buffer = std::make_unique<ItemListBuffer>(rows);
    query->results = *buffer->list();
    // The buffer stays alive, keyed by the record array the plug-in now points at, until the
    // matching free.
    openResults_[query->results.items] = std::move(buffer);
    return 1;
}

void StandInHost::freeQuery(host::DatabaseQuery* query) {
    ++queryFrees_;
    // A free with a null query, or with an array that was never handed out or is already freed, is
    // counted and recorded as "bad free".
    if (!query || !openResults_.erase(query->results.items)) {
        events_.push_back("bad free");
        return;
    }
    // Zeroing the caller's list leaves it pointing at nothing once the records are released.
    query->results = host::HostItemList{};
}

bool StandInHost::pumpUntil(const std::function<bool()>& pred, std::chrono::milliseconds timeout) {
    auto deadline = std::chrono::steady_clock::now() + timeout;
    for (;;) {
        MSG msg;
        // Every message already queued is dispatched before the predicate is checked.
        while (PeekMessageA(&msg, nullptr, 0, 0, PM_REMOVE)) {
            TranslateMessage(&msg);
            DispatchMessageA(&msg);
        }
        if (pred()) return true;
        // The wait below lasts at most 10 ms, so the predicate is checked again at least that
        // often even when no message arrives; at the deadline it is checked once more.
        auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
        if (left.count() <= 0) return pred();
        // Sent messages from other threads are delivered inside this wait as well.
        MsgWaitForMultipleObjectsEx(0, nullptr, static_cast<DWORD>(std::min<long long>(left.count(), 10)),
                                    QS_ALLINPUT, MWMO_INPUTAVAILABLE);
    }
}

void StandInHost::pumpFor(std::chrono::milliseconds duration) {
    // The predicate never holds, so this pumps for the whole duration.
    pumpUntil([] { return false; }, duration);
}

}  // namespace svx::wintest
