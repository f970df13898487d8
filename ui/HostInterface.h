#pragma once
// The media player's library interface as this plug-in uses it: the records
// it passes by pointer and the numbered window messages. The player is a
// 32-bit program, so in the win32 build every field is 32 bits wide; the
// layouts are fixed and checked there. Functions cross the boundary with the
// C calling convention (cdecl).
#include <cstdint>

namespace svx::host {

// ---- messages to the player's main window (message 1024 = WM_USER) ----

inline constexpr unsigned MAIN_MESSAGE = 1024;
inline constexpr std::intptr_t MAIN_SETTINGS_FILE = 334;  // wparam 0; result: pointer to the INI path
inline constexpr std::intptr_t MAIN_FILE_METADATA = 290;  // wparam MetadataRequest*; value written

// ---- messages to the library window (message 0x1400); the lparam names the request ----

inline constexpr unsigned LIBRARY_MESSAGE = 0x1400;
inline constexpr std::intptr_t LIB_ADD_TREE_ITEM = 257;      // wparam TreeItem*; id filled in
inline constexpr std::intptr_t LIB_DELETE_TREE_ITEM = 259;   // wparam item id
inline constexpr std::intptr_t LIB_SELECT_TREE_ITEM = 261;   // wparam item id
inline constexpr std::intptr_t LIB_ADD_SEND_TO = 1024;       // wparam SendToEntry*
inline constexpr std::intptr_t LIB_DRAG_FEEDBACK = 768;      // wparam DropRequest*
inline constexpr std::intptr_t LIB_DROP_ITEMS = 769;         // wparam DropRequest*; result set
inline constexpr std::intptr_t LIB_PLAY = 770;               // wparam PlayRequest*
inline constexpr std::intptr_t LIB_SKIN_LIST_VIEW = 1280;    // wparam list-view window; result a handle
inline constexpr std::intptr_t LIB_UNSKIN_LIST_VIEW = 1281;  // wparam the handle
inline constexpr std::intptr_t LIB_SKIN_FUNCTION = 1536;     // wparam function number; result or 0
inline constexpr std::intptr_t LIB_QUERY = 1792;             // wparam DatabaseQuery*; results filled in
inline constexpr std::intptr_t LIB_FREE_QUERY = 1797;        // wparam the same DatabaseQuery*

// ---- messages the player sends to the plug-in's message procedure ----

inline constexpr int PM_VIEW_WANTED = 0x100;       // item id, parent window -> view window
inline constexpr int PM_TREE_CLICK = 0x101;        // item id, action (0 = right click), owner window
inline constexpr int PM_TREE_DROP = 0x102;         // item id, drop type, data or 0
inline constexpr int PM_TREE_DRAG = 0x103;         // item id, POINT* (screen), int* drag type (out)
inline constexpr int PM_TREE_DRAG_DROP = 0x104;    // item id, POINT* (screen)
inline constexpr int PM_SEND_TO_BUILD = 0x300;     // type, context
inline constexpr int PM_SEND_TO_CHOSEN = 0x301;    // type, HostItemList*, user value
inline constexpr int PM_CONFIGURE = 0x400;         // owner window
inline constexpr int PM_ITEM_FIRST = 0x100;        // 0x100..0x1FF concern one tree item
inline constexpr int PM_ITEM_LAST = 0x1FF;

// Type of an item list handed over by drag, drop, send-to or play.
inline constexpr int ITEM_RECORD_LIST = 0;
inline constexpr int FILE_NAME_LIST = 1;

// ---- records ----

struct TreeItem {
    int parentId;
    const char* title;
    int hasChildren;
    int id;  // filled in by the player
};

struct SendToEntry {
    const char* description;
    std::intptr_t context;
    std::intptr_t userValue;
};

struct HostItemRecord {
    char* fileName;
    char* title;
    char* album;
    char* artist;
    char* comment;
    char* genre;
    int year;
    int track;
    int length;  // seconds
    void* extendedInfo;
};

struct HostItemList {
    HostItemRecord* items;
    int count;
    int allocated;
};

struct PlayRequest {
    int type;  // ITEM_RECORD_LIST
    HostItemList* data;
    int enqueue;
};

struct DropRequest {
    int type;            // ITEM_RECORD_LIST
    HostItemList* data;  // null when only asking
    int result;          // set by the player; above 0 = accepted
    int x;               // screen coordinates
    int y;
    int flags;
};

struct DatabaseQuery {
    const char* query;
    int maxResults;  // 0 = no limit
    HostItemList results;
};

struct MetadataRequest {
    const char* fileName;
    const char* key;
    char* buffer;
    int bufferSize;
};

inline constexpr int METADATA_BUFFER_SIZE = 255;

// The descriptor the plug-in's only export hands to the player.
using MessageProc = std::intptr_t (*)(int message, std::intptr_t param1, std::intptr_t param2,
                                      std::intptr_t param3);
struct PluginDescriptor {
    int version;
    const char* description;
    int (*init)();
    void (*quit)();
    MessageProc messageProc;
    void* mainWindow;     // filled in by the player
    void* libraryWindow;  // filled in by the player
    void* instance;       // filled in by the player
};

inline constexpr int PLUGIN_HEADER_VERSION = 0x15;
inline constexpr const char* PLUGIN_EXPORT_NAME = "winampGetMediaLibraryPlugin";
using GetPluginFunction = PluginDescriptor* (*)();

#if defined(_WIN32) && !defined(_WIN64)
static_assert(sizeof(std::intptr_t) == 4);
static_assert(sizeof(TreeItem) == 16);
static_assert(sizeof(SendToEntry) == 12);
static_assert(sizeof(HostItemRecord) == 40);
static_assert(sizeof(HostItemList) == 12);
static_assert(sizeof(PlayRequest) == 12);
static_assert(sizeof(DropRequest) == 24);
static_assert(sizeof(DatabaseQuery) == 20);
static_assert(sizeof(MetadataRequest) == 16);
static_assert(sizeof(PluginDescriptor) == 32);
#endif

}  // namespace svx::host
