#pragma once
// What the plug-in does with something dropped on one of its tree items.
#include <string>

namespace svx {

inline constexpr int DROP_HOST_ITEMS = 0;  // the player's library records
inline constexpr int DROP_FILE_NAMES = 1;  // NUL-separated names, ending with an empty one

enum class DropStep {
    REFUSE,    // answer -1
    ACCEPT,    // answer 1 without asking: the player only wants to know
    ASK_NAME,  // ask for the playlist's name, store, answer 1
};

DropStep dropStep(int type, bool hasData);

// The log line of every drop, queries included.
std::string dropLogLine(int type);

// The first of the dropped file names; "" for none. Further names are not used.
std::string firstDroppedFile(const char* names);

}  // namespace svx
