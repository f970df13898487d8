/*
 * Decides how a drop is answered and what is logged for it.
 */
#include "ui/PlaylistDrop.h"

namespace svx {

DropStep dropStep(int type, bool hasData) {
    if (type != DROP_HOST_ITEMS && type != DROP_FILE_NAMES) return DropStep::REFUSE;
    // Data present means a real drop; none means the player only asks.
    return hasData ? DropStep::ASK_NAME : DropStep::ACCEPT;
}

std::string dropLogLine(int type) { return "Drop Type : " + std::to_string(type); }

std::string firstDroppedFile(const char* names) { return names ? std::string(names) : std::string(); }

}  // namespace svx
