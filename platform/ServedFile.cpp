// What both systems' served files share: taking a parked file back.
#include "platform/ServedFile.h"

#include "platform/Error.h"

namespace svx {

void ServedFile::resume() {
    if (!parked()) return;
    Identity before = identity_;
    open();
    if (!(identity_ == before)) {
        park();
        identity_ = before;
        throw StreamError("File " + path_ + " changed while it was sent");
    }
}

}  // namespace svx
