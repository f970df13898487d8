#include "platform/Clock.h"

#include <time.h>

namespace svx {

// time() follows the library's time_t, 32 bits on this target; _time64 does not.
std::int64_t secondsSince1970() { return static_cast<std::int64_t>(_time64(nullptr)); }

}  // namespace svx
